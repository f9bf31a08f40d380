#include "core/NumberText.h"

#include "platform/CLocaleNumbers.h"

#include <cerrno>
#include <charconv>
#include <climits>

namespace GAME {

namespace {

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

double TextToDouble(char const* text)
{
    double value = 0.0;
    Scan(text, value, &ReadDoubleInCLocale);
    return value;
}

std::string FormatGeneral(double value)
{
    char text[64];
    auto const result = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6);
    return std::string(text, result.ptr);
}

std::string FormatFixed(double value, int decimals)
{
    // The widest double in fixed notation is 309 digits before the point.
    char text[512];
    auto const result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string();
}

} // namespace GAME
