// A list of files to secure in place of the folder walk (-fl): one path a
// line, or, when the list holds a NUL anywhere, one path per NUL-ended entry
// (what find -print0 writes), so that any name can be listed.
#pragma once

#include <string>
#include <vector>

// Reads the list named (a file, or "-" for standard input) into entries, in
// the list's order. In a list of lines, a carriage return that ends a line
// is dropped; empty entries are dropped in both forms. False, with the
// reason in problem ("<name>: <what failed>"), when the list cannot be read.
bool ReadFileList(const char* name, std::vector<std::string>* entries, std::string* problem);

// The path that a listed entry names: the entry itself when it is absolute,
// else the entry under folder, joined by one separator.
std::string ListedPath(const std::string& folder, const std::string& entry);
