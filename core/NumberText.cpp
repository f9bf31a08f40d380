#include "core/NumberText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale.h>

namespace GAME {

namespace {

locale_t CLocale()
{
    static locale_t const locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

int Saturate(long value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

int TextToInt(char const* text)
{
    int value = 0;
    return ScanInt(text, value) ? value : 0;
}

bool ScanInt(char const*& cursor, int& out)
{
    int const savedErrno = errno;
    char* end = nullptr;
    long const value = strtol_l(cursor, &end, 10, CLocale());
    errno = savedErrno;
    if (end == cursor)
        return false;
    cursor = end;
    out = Saturate(value);
    return true;
}

bool ScanFloat(char const*& cursor, float& out)
{
    int const savedErrno = errno;
    char* end = nullptr;
    float const value = strtof_l(cursor, &end, CLocale());
    errno = savedErrno;
    if (end == cursor)
        return false;
    cursor = end;
    out = value;
    return true;
}

double TextToDouble(char const* text)
{
    int const savedErrno = errno;
    double const value = strtod_l(text, nullptr, CLocale());
    errno = savedErrno;
    return value;
}

} // namespace GAME
