// Log lines that stay one line: a path or a text from outside the driver may
// hold a line break or another control character, which would otherwise split
// its line or forge the next one.
#pragma once

#include <string>

// The text unchanged when it holds no control character (below 0x20, or
// 0x7F). Otherwise each control character is written as an escape ("\n",
// "\r", "\t", or "\x" and two hex digits) and each backslash doubled, so that
// the escaped text reads back unambiguously.
std::string EscapeControlCharacters(const std::string& text);
