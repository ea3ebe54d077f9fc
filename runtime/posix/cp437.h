#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The UTF-8 form of one code page 437 byte, 1 to 3 bytes: their count.
size_t cp437AsUtf8(uint8_t byte, char out[3]);
// Appends the UTF-8 form of one code page 437 byte.
void appendCp437AsUtf8(uint8_t byte, std::string& out);
