#include "core/Vec3.h"

#include <cctype>
#include <cstdlib>
#include <locale.h>

namespace GAME {
namespace {

// Numbers in text are always "C"-locale, whatever the process locale is.
locale_t CLocale()
{
    static locale_t const locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

char const* SkipBlanks(char const* p)
{
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// Matches optional blanks then `c`; null when the text does not have it.
char const* Expect(char const* p, char c)
{
    p = SkipBlanks(p);
    return *p == c ? p + 1 : nullptr;
}

char const* ReadFloat(char const* p, float& out)
{
    char* end = nullptr;
    float const value = strtof_l(p, &end, CLocale());
    if (end == p)
        return nullptr;
    out = value;
    return end;
}

} // namespace

Vec3 ParseVec3(char const* text)
{
    Vec3 result;
    if (text == nullptr)
        return result;
    char const* p = Expect(text, '(');
    for (int i = 0; i < 3 && p != nullptr; ++i) {
        if (i > 0)
            p = Expect(p, ',');
        if (p != nullptr)
            p = ReadFloat(p, result[i]);
    }
    return result;
}

} // namespace GAME
