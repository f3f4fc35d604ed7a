// A run over a list of files (-fl) in place of the walk: the list is read
// whole before the first job, its paths are formed under PathName, and each
// is checked against the walk's rules when its turn comes, so that the log
// keeps the list's order.
#include <new>
#include <string>
#include <vector>

#include "CDriverApp.h"
#include "ListedFiles.h"
#include "ListedPathRules.h"

void CDriverApp::SetFileList(const char* listFileName) {
    haveList_ = listFileName != nullptr;
    listFile_ = listFileName ? listFileName : "";
}

bool CDriverApp::CollectFiles(const char* pathName) {
    if (!haveList_) {
        WalkFolder(pathName);
        return true;
    }
    std::vector<std::string> entries;
    std::string problem;
    if (!ReadFileList(listFile_.c_str(), &entries, &problem)) {
        Log("Error: cannot read file list: %s", problem.c_str());
        return false;
    }
    listRules_.reset(new ListedPathRules(pathName));
    for (const std::string& entry : entries) {
        const std::string path = ListedPath(pathName, entry);
        if (!fileList_.Append(path.c_str()) || !jobPathList_.Append(ListedPathRules::JobPath(path).c_str()))
            throw std::bad_alloc();
    }
    return true;
}

std::string CDriverApp::ListRefusal(const char* path) const {
    return listRules_ ? listRules_->Refusal(path) : std::string();
}
