#pragma once

#include <cstdint>
#include <string>

namespace GAME {

// Number-to-text helpers for logs, statistics and descriptions. The text is
// the same whatever the process locale is ("C" rules: '.' as the decimal
// point). Any thread may call them.

// "1023b", "1.5kb", "2.0mb": one decimal place above 1 KiB, computed in
// single precision.
std::string FormatByteSize(uint64_t byteCount);
std::string IntToString(int value);
// Six significant digits, as "%g" prints them ("0.1", "1", "1e+10").
std::string FloatToString(float value);

} // namespace GAME
