#pragma once

#include <string>

namespace host {

// Opens path as open(2) would with flags (no O_CREAT), but without following
// a symbolic link in any of its components: a link anywhere on the way fails
// with ELOOP. The kernel does this in one call where it can (openat2 with
// RESOLVE_NO_SYMLINKS); elsewhere each component is opened in turn, relative
// to the one before, without following a link. ".." is taken as the parent
// of the component before it. Returns the descriptor, or -1 with errno set.
int OpenWithoutLinks(const std::string& path, int flags);
// The same, always component by component: what kernels without openat2 get.
int OpenWithoutLinksByComponents(const std::string& path, int flags);

// The first leading part of path that is a symbolic link now, or empty when
// there is none; for the error texts.
std::string FirstLinkIn(const std::string& path);

}  // namespace host
