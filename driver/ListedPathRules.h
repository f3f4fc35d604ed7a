// The rules that a listed file (-fl) must meet before it is handed to the
// host, the walk's rules for the files it collects: the file lies inside the
// folder given (PathName), it is reached through no linked folder, and a
// link to a file counts only when the file it names lies inside the folder.
#pragma once

#include <string>

class ListedPathRules {
public:
    explicit ListedPathRules(const std::string& folder);

    // Empty when path may be secured; else the error line's text, naming
    // the path. A path that names nothing passes: its job says so.
    std::string Refusal(const std::string& path) const;

private:
    std::string root_;          // the folder's full path, without a final separator
    std::string resolvedRoot_;  // the folder with its links resolved, empty when that failed
};
