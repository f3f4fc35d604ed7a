/* Error codes that the host raises. Codes from ErrRuntimeFirst up are given out
   by the host at run time for texts registered then (see ASRegisterErrorString). */
#ifndef NV_SDK_ERRORS_H
#define NV_SDK_ERRORS_H

enum {
    ErrNoError = 0,
    ErrGeneral = 1,        /* "General error" */
    ErrNoMemory = 2,       /* "Out of memory" */
    ErrBadParm = 3,        /* "Bad parameter" */
    ErrNotImplemented = 4, /* "Not implemented" */
    ErrBadSelector = 5,    /* "Bad selector" */
    ErrFileNotFound = 6,   /* "File not found" */
    ErrFileIO = 7,         /* "File input/output error" */
    ErrFileAccess = 8,     /* "Access denied" */
    ErrBadPDF = 9,         /* "The file is damaged or is not a PDF document" */
    ErrNeedPassword = 10,  /* "The document is protected by a password" */
    ErrNotPermitted = 11,  /* "The document's security does not permit this operation" */
    ErrRuntimeFirst = 0x10000
};

#endif
