/*
 * Reads and writes numbers independently of the process locale. ScanInt, ScanFloat and
 * TextToDouble share Scan, which wraps a strtol-style reader; TextToUInt32 parses by hand because
 * it must respect the end of a string_view, and the formatters use std::to_chars.
 */
#include "core/NumberText.h"

#include "platform/CLocaleNumbers.h"

#include <cerrno>
#include <charconv>
#include <climits>

namespace GAME {

namespace {

// Matters where long is wider than int: 3000000000 becomes INT_MAX.
int Saturate(long value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// One number at `cursor`, read by `read`; errno is left as it was.
template <class T> bool Scan(char const*& cursor, T& out, T (*read)(char const*, char**))
{
    int const savedErrno = errno;
    char* end = nullptr;
    T const value = read(cursor, &end);
    errno = savedErrno;
    // Nothing was converted, so both `cursor` and `out` keep their values.
    if (end == cursor)
        return false;
    cursor = end;
    out = value;
    return true;
}

} // namespace

int TextToInt(char const* text)
{
    int value = 0;
    // ScanInt moves only the local copy of the pointer.
    return ScanInt(text, value) ? value : 0;
}

bool ScanInt(char const*& cursor, int& out)
{
    long value = 0;
    if (!Scan(cursor, value, &ReadLongInCLocale))
        return false;
    out = Saturate(value);
    return true;
}

bool ScanFloat(char const*& cursor, float& out)
{
    return Scan(cursor, out, &ReadFloatInCLocale);
}

bool TextToUInt32(std::string_view text, uint32_t& out)
{
    size_t i = 0;
    // The white space of isspace in the "C" locale.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint64_t magnitude = 0;
    size_t const firstDigit = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Checked after every digit, so the 64-bit value cannot overflow however long the text is.
        magnitude = magnitude * 10 + uint64_t(text[i] - '0');
        if (magnitude > UINT32_MAX)
            return false;
    }
    if (i == firstDigit || i != text.size())
        return false;
    // The negation wraps: "-4294967295" gives 1.
    out = negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
    return true;
}

double TextToDouble(char const* text)
{
    double value = 0.0;
    Scan(text, value, &ReadDoubleInCLocale);
    return value;
}

std::string FormatGeneral(double value)
{
    char text[64];
    // Six significant digits with sign and exponent fit easily, so the result needs no check.
    auto const result = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6);
    return std::string(text, result.ptr);
}

std::string FormatFixed(double value, int decimals)
{
    // The widest double in fixed notation is 309 digits before the point.
    char text[512];
    auto const result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
    // A number that does not fit the buffer gives an empty string. At 100 decimals the widest
    // needs 411 characters.
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string();
}

} // namespace GAME
