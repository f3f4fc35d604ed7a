/*
 * Asks DDEML whether a conversation still has a partner, and deletes a job file only after
 * reopening it and matching its identity with the one given.
 */
#include "OrphanJobFile.h"

#include "FileMap.h"

bool ConversationGone(HCONV conversation) {
    CONVINFO info = {};
    info.cb = sizeof info;
    // A handle that DDEML cannot query counts as gone.
    if (DdeQueryConvInfo(conversation, QID_SYNC, &info) == 0) return true;
    return (info.wStatus & ST_CONNECTED) == 0;
}

void RemoveOrphanJobFile(const char* path, const FileIdentity& identity) {
    FileMap again;
    if (!again.OpenJobBlock(path)) return;
    FileIdentity now;
    const bool same = FileIdentityOf(again.file, &now) && SameFile(now, identity);
    again.Close();
    if (same) DeleteFileA(path);
}
