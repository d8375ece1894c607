#pragma once

#include <string>
#include <string_view>

namespace vk::core {

// printf-style formatting with the station's convention for hexadecimal:
// every "%x" conversion prints upper-case digits, so "0x%0.4x" with 0xab
// gives "0xAB" padded to "0x00AB". Message texts can therefore be written
// exactly as the operator sees them.
// (No printf format attribute: the compiler would flag the "%0.4x" style of
// those texts, whose '0' flag is redundant but harmless.)
std::string Format(const char* format, ...);

// The text with its ASCII letters in upper case, as names, keys and file
// extensions are compared.
std::string UpperCase(std::string text);

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view text);

} // namespace vk::core
