// The securing job: one job block's document opened, secured, given or rid of
// thumbnails, saved and closed through the host's tables.
#pragma once

#include "JobBlock.h"
#include "PluginSdk.h"

// Size of the thumbnail colour table: 256 RGB entries.
const int kThumbnailPaletteSize = 768;

// Runs the job's steps on an open block. Must be called inside a host
// exception frame: any step may raise, and the rest of the job is then skipped.
// A job that asks for security on a file that already has exactly that
// security leaves the file as it is and sets the block's outcome to
// kJobOutcomeAlreadySecured. A check job (request kJobRequestCheck) only
// sets the outcome to the host's verdict on the file.
void RunSecuringJob(JobBlock* block);

// The handler side of that frame, called after the frame was popped: writes
// the host's text of the error into the block's errorText, then closes the
// document that the failed job left open (in a frame of its own, so that a
// failing close cannot replace the first error's text).
void CaptureJobError(JobBlock* block, ASErrorCode error);

// The Standard security handler with the block's passwords and permission
// word. Called by RunSecuringJob only, once it has checked the block's fields.
void ApplyStandardSecurity(PDDoc doc, const JobBlock* block);
// The security record of the block's passwords and permission word, as
// ApplyStandardSecurity hands it to the host; the block's fields are checked.
void FillSecurityData(StdSecurityData data, const JobBlock* block);

// Fills the 768-byte colour table of the thumbnails: a 6x6x6 colour cube,
// ten greys, then white.
void BuildThumbnailPalette(char* palette);
