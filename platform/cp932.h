// Code page 932 (Shift-JIS as Windows has it) byte rules, the same on every
// system: the engine and the platform layer both split text with them.
#pragma once

// Whether c begins a two-byte character. 0x80 and 0xA0 to 0xDF (half-width
// katakana) stand alone, as do 0xFD to 0xFF.
constexpr bool IsCp932LeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
