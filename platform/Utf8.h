#pragma once

// Checking text that arrives as bytes from outside the program (a reader
// process's output, a CSV file) before it is taken for UTF-8.

#include <string_view>

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF).
bool isValidUtf8(std::string_view bytes);
