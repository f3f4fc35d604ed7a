// The securing job. Its code runs between host calls that may jump back to
// the caller's exception frame, so it holds no C++ object with a destructor.
#include "SecuringJob.h"

#include <cstring>

#include "JobProtocol.h"

namespace {

// What the running job holds in the host, so that a failure can release it.
// Set while the job runs, null between jobs.
PDDoc volatile gJobDocument = nullptr;
ASPathName volatile gSourcePath = nullptr;
ASPathName volatile gTargetPath = nullptr;

// Raises a host error with text (the plug-in's own errors, for example a
// job block that is not as the driver writes it).
[[noreturn]] void RaiseJobError(const char* text) {
    ASRaise(ASRegisterErrorString(text));
    // ASRaise does not return; this keeps the compiler's view of that.
    for (;;) {
    }
}

// A text field of the block is used only when its NUL lies within the field.
template <size_t N>
const char* TextField(const char (&field)[N], const char* failure) {
    if (std::memchr(field, '\0', N) == nullptr) RaiseJobError(failure);
    return field;
}

void ReleasePath(ASPathName volatile& path) {
    ASPathName held = path;
    path = nullptr;
    if (held != nullptr) ASFileSysReleasePath(nullptr, held);
}

}  // namespace

void BuildThumbnailPalette(char* palette) {
    unsigned char* entry = reinterpret_cast<unsigned char*>(palette);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                *entry++ = static_cast<unsigned char>(51 * r);
                *entry++ = static_cast<unsigned char>(51 * g);
                *entry++ = static_cast<unsigned char>(51 * b);
            }
    // The multiples of 17 that the cube has no grey for.
    int level = 0;
    for (int i = 0; i < 10; ++i) {
        if (i % 2 == 0) level += 17;
        for (int c = 0; c < 3; ++c) *entry++ = static_cast<unsigned char>(level);
        level += 17;
    }
    for (int i = 226; i < 256; ++i)
        for (int c = 0; c < 3; ++c) *entry++ = 255;
}

void ApplyStandardSecurity(PDDoc doc, const JobBlock* block) {
    // RunSecuringJob, the only caller, has found both NULs within their fields.
    const char* user = block->userPassword;
    const char* owner = block->ownerPassword;

    PDDocSetNewCryptHandler(doc, ASAtomFromString("Standard"));
    StdSecurityData data = static_cast<StdSecurityData>(PDDocNewSecurityData(doc));
    std::memset(data, 0, sizeof(StdSecurityDataRec));
    data->size = sizeof(StdSecurityDataRec);
    // Both texts fit, NUL included: the record's fields are as long as the block's.
    static_assert(sizeof block->userPassword <= sizeof data->userPW, "user password field");
    static_assert(sizeof block->ownerPassword <= sizeof data->ownerPW, "owner password field");
    if (*user != '\0') {
        data->newUserPW = 1;
        data->hasUserPW = 1;
        std::memcpy(data->userPW, user, std::strlen(user) + 1);
    }
    if (*owner != '\0') {
        data->newOwnerPW = 1;
        data->hasOwnerPW = 1;
        std::memcpy(data->ownerPW, owner, std::strlen(owner) + 1);
    }
    data->perms = block->permissions;
    PDDocSetNewSecurityData(doc, data);
    PDDocSetFlags(doc, PDDocRequiresFullSave);
}

void RunSecuringJob(JobBlock* block) {
    const char* source = TextField(block->sourcePath, "The job's source path is not terminated");
    const char* target = TextField(block->targetPath, "The job's target path is not terminated");
    TextField(block->userPassword, "The job's user password is not terminated");
    TextField(block->ownerPassword, "The job's owner password is not terminated");
    if (*source == '\0') RaiseJobError("The job's source path is empty");
    if (*target == '\0') RaiseJobError("The job's target path is empty");

    // 1. Open.
    gSourcePath = ASPathFromPlatformPath(const_cast<char*>(source));
    gJobDocument = PDDocOpen(gSourcePath, nullptr, nullptr, false);
    PDDoc doc = gJobDocument;

    // 2. Security, unless nothing at all is asked for.
    if (block->userPassword[0] != '\0' || block->ownerPassword[0] != '\0' || block->permissions != kAllPermissions)
        ApplyStandardSecurity(doc, block);

    // 3. Thumbnails: creating wins over deleting.
    if (block->createThumbnails != 0) {
        char palette[kThumbnailPaletteSize];
        BuildThumbnailPalette(palette);
        PDDocCreateThumbs(doc, 0, PDLastPage, nullptr, nullptr, ASAtomFromString("DeviceRGB"), 8, 255, palette,
                          nullptr, nullptr, nullptr, nullptr);
    } else if (block->deleteThumbnails != 0) {
        PDDocDeleteThumbs(doc, 0, PDLastPage, nullptr, nullptr);
    }

    // 4. and 5. A full save, linearized on request, under the target path.
    ASInt32 flags = PDSaveFull;
    if (block->linearize != 0) flags |= PDSaveLinearized;
    gTargetPath = ASPathFromPlatformPath(const_cast<char*>(target));
    PDDocSave(doc, flags, gTargetPath, nullptr, nullptr, nullptr);

    // 6. Close. The document is no longer the job's before the call, so a
    // failing close is not tried again.
    gJobDocument = nullptr;
    PDDocClose(doc);
    ReleasePath(gSourcePath);
    ReleasePath(gTargetPath);
}

void CaptureJobError(JobBlock* block, ASErrorCode error) {
    ASGetErrorString(error, block->errorText, static_cast<ASInt32>(kJobErrorTextLength));

    PDDoc doc = gJobDocument;
    gJobDocument = nullptr;
    DURING
        if (doc != nullptr) PDDocClose(doc);
        ReleasePath(gSourcePath);
        ReleasePath(gTargetPath);
    HANDLER
        // The first error's text stays; what the release left is dropped.
        gSourcePath = nullptr;
        gTargetPath = nullptr;
    END_HANDLER
}
