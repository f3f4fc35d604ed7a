// What the driver and the plug-in agree on to exchange a job, besides the
// job block itself (JobBlock.h): the DDE service and topic, the one execute
// command that names a job file,
//     [norvastel("<path of a job file>")]
// with nothing before, between or after its parts, and the permission word
// that asks for no security at all.
#pragma once

#include <cstdint>
#include <string_view>

#include "Win32Api.h"

const char kJobServiceName[] = "Norvastel";
const char kJobTopicName[] = "control";
const char kJobCommandKeyword[] = "norvastel";

// The permission word with every permission granted. With two empty
// passwords it asks for no security change.
constexpr uint32_t kAllPermissions = 0xFFFFFFFCu;

// The longest command, for a job file path of the longest length (MAX_PATH).
const unsigned kJobCommandSize = 1024;

// Writes the command that names jobPath (at most 259 characters) into
// command, which holds kJobCommandSize bytes.
inline void FormatJobCommand(const char* jobPath, char* command) {
    wsprintfA(command, "[%s(\"%s\")]", kJobCommandKeyword, jobPath);
}

// Strips the command from the outside inwards: the brackets, the keyword
// (nine lower-case letters, compared exactly), the parentheses, then the
// outermost double quotes. What is left is the path, unchanged: quotes,
// brackets and parentheses inside it belong to it. A lone double quote gives
// an empty path. Returns false, leaving *path alone, on any mismatch.
bool ParseJobCommand(std::string_view command, std::string_view* path);
