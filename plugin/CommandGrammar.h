// The one execute command that the DDE server understands:
//     [norvastel("<path of a job file>")]
// with nothing before, between or after its parts.
#pragma once

#include <string_view>

// Strips the command from the outside inwards: the brackets, the keyword
// (nine lower-case letters, compared exactly), the parentheses, then the
// outermost double quotes. What is left is the path, unchanged: quotes,
// brackets and parentheses inside it belong to it. A lone double quote gives
// an empty path. Returns false, leaving *path alone, on any mismatch.
bool ParseJobCommand(std::string_view command, std::string_view* path);
