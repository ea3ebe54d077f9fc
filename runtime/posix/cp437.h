#pragma once

#include <cstdint>
#include <string>

// Appends the UTF-8 form of one code page 437 byte.
void appendCp437AsUtf8(uint8_t byte, std::string& out);
