// A path with every link in it resolved, as the walk and the rules of a
// listed file both need it.
#pragma once

#include <string>

// The path with every link resolved; empty when that fails (errno says why:
// ENOENT when it names nothing). Links are not resolved on Windows: the empty
// text comes back with EINVAL, and a link counts as leading out of the tree.
std::string ResolvedPath(const std::string& path);
