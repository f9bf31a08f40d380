#include "core/Vec3.h"

#include "core/NumberText.h"

#include <cctype>

namespace GAME {
namespace {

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

// Numbers in text are always "C"-locale, whatever the process locale is.
char const* ReadFloat(char const* p, float& out)
{
    return ScanFloat(p, out) ? p : nullptr;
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
