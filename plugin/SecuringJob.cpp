// The securing job. Its code runs between host calls that may jump back to
// the caller's exception frame, so it holds no C++ object with a destructor.
#include "SecuringJob.h"

#include <cstring>

namespace {

const ASUns32 kAllPermissions = 0xFFFFFFFCu;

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

bool SecurityAsked(const JobBlock* block) {
    return block->userPassword[0] != '\0' || block->ownerPassword[0] != '\0' || block->permissions != kAllPermissions;
}

// The host's verdict on the source file against the block's security.
ASInt32 CheckSourceSecurity(const JobBlock* block) {
    StdSecurityDataRec asked;
    FillSecurityData(&asked, block);
    const ASInt32 verdict = PDDocCheckSecurity(gSourcePath, nullptr, &asked);
    std::memset(&asked, 0, sizeof asked);
    return verdict;
}

// True when the host finds the source file secured as the block asks; a
// file it cannot check is not.
bool SecuredAsAsked(const JobBlock* block) {
    ASInt32 volatile verdict = PDSecurityUnknown;
    DURING
        verdict = CheckSourceSecurity(block);
    HANDLER
        verdict = PDSecurityUnknown;
    END_HANDLER
    return verdict == PDSecurityAsAsked;
}

// Steps 1 and 2 of a job that asks for security. A document that will not
// open, or whose security may not be changed, is looked at once more: when
// it already has exactly the security asked for, it is left as it is and
// the job reports so (false, nothing held); otherwise the first error is
// raised again. True when the document is open and its new security set.
bool OpenAndSecure(JobBlock* block) {
    ASErrorCode volatile failure = ErrNoError;
    DURING
        gJobDocument = PDDocOpen(gSourcePath, nullptr, nullptr, false);
        ApplyStandardSecurity(gJobDocument, block);
    HANDLER
        failure = ERRORCODE;
    END_HANDLER
    if (failure == ErrNoError) return true;
    // The host's check opens the file anew, which the open document's locks
    // would refuse.
    PDDoc doc = gJobDocument;
    gJobDocument = nullptr;
    if (doc != nullptr) PDDocClose(doc);
    if (!SecuredAsAsked(block)) ASRaise(failure);
    block->outcome = kJobOutcomeAlreadySecured;
    return false;
}

// A check job: the host's verdict on the source file, nothing changed.
void RunCheckJob(JobBlock* block) {
    switch (CheckSourceSecurity(block)) {
        case PDSecurityNone: block->outcome = kJobOutcomeNotSecured; break;
        case PDSecurityAsAsked: block->outcome = kJobOutcomeAsAsked; break;
        case PDSecurityOther: block->outcome = kJobOutcomeOtherwise; break;
        default: block->outcome = kJobOutcomeCannotTell; break;
    }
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

void FillSecurityData(StdSecurityData data, const JobBlock* block) {
    // The callers have found both NULs within their fields.
    const char* user = block->userPassword;
    const char* owner = block->ownerPassword;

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
}

void ApplyStandardSecurity(PDDoc doc, const JobBlock* block) {
    PDDocSetNewCryptHandler(doc, ASAtomFromString("Standard"));
    StdSecurityData data = static_cast<StdSecurityData>(PDDocNewSecurityData(doc));
    FillSecurityData(data, block);
    PDDocSetNewSecurityData(doc, data);
    PDDocSetFlags(doc, PDDocRequiresFullSave);
}

void RunSecuringJob(JobBlock* block) {
    const char* source = TextField(block->sourcePath, "The job's source path is not terminated");
    const char* target = TextField(block->targetPath, "The job's target path is not terminated");
    TextField(block->userPassword, "The job's user password is not terminated");
    TextField(block->ownerPassword, "The job's owner password is not terminated");
    if (*source == '\0') RaiseJobError("The job's source path is empty");
    if (block->request == kJobRequestCheck) {
        gSourcePath = ASPathFromPlatformPath(const_cast<char*>(source));
        RunCheckJob(block);
        ReleasePath(gSourcePath);
        return;
    }
    if (block->request != kJobRequestSecure) RaiseJobError("The job asks for something unknown");
    if (*target == '\0') RaiseJobError("The job's target path is empty");

    // 1. Open, and 2. security, unless nothing at all is asked for.
    gSourcePath = ASPathFromPlatformPath(const_cast<char*>(source));
    if (SecurityAsked(block)) {
        if (!OpenAndSecure(block)) {
            ReleasePath(gSourcePath);
            return;
        }
    } else {
        gJobDocument = PDDocOpen(gSourcePath, nullptr, nullptr, false);
    }
    PDDoc doc = gJobDocument;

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
