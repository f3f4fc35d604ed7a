// A job whose driver has gone: the driver died or hung up while the host was
// busy with its job, so nobody is left to delete the job file, which holds the
// job's passwords. The host deletes it, but only the file that it was given.
#pragma once

#include "JobBlockFile.h"
#include "Win32Api.h"

// True when the conversation's partner is no longer there.
bool ConversationGone(HCONV conversation);

// Deletes the job file at path when it is still the file of that identity and
// still a job block (opened again without following a link); leaves any
// other file alone.
void RemoveOrphanJobFile(const char* path, const FileIdentity& identity);
