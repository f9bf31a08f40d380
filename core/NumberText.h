#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace GAME {

// Number conversions of the engine's text formats, always in the "C" locale
// and without the undefined behaviour of atoi and sscanf on out-of-range
// numbers: a number beyond int saturates at INT_MIN or INT_MAX. The one
// place where numbers are read from text and written as text. Any thread may
// call them.

// atoi: leading white space, an optional sign and decimal digits; 0 when
// there are none.
int TextToInt(char const* text);
// sscanf's "%d" at `cursor`: true when a number was read, and `cursor` then
// rests after it.
bool ScanInt(char const*& cursor, int& out);
// sscanf's "%f" at `cursor` in the "C" locale: true when a number was read,
// and `cursor` then rests after it.
bool ScanFloat(char const*& cursor, float& out);
// strtoul of a 32-bit `unsigned long` over the whole of `text`: leading
// white space, an optional sign (a minus negates modulo 2^32, so "-1" is
// 0xFFFFFFFF) and decimal digits, nothing after them. False for no digits,
// anything left over or a magnitude above 0xFFFFFFFF.
bool TextToUInt32(std::string_view text, uint32_t& out);
// atof in the "C" locale.
double TextToDouble(char const* text);

// "%g" in the "C" locale: six significant digits ("0.1", "1", "1e+10").
std::string FormatGeneral(double value);
// "%.*f" in the "C" locale with `decimals` digits after the point (0 to 100).
std::string FormatFixed(double value, int decimals);

} // namespace GAME
