/*
 * Parses numbers through the runtime's locale-taking readers, so a change of the process locale
 * can't alter how text is read.
 */
#include "platform/CLocaleNumbers.h"

#include <cstdlib>
#include <locale.h>

namespace GAME {
namespace {

locale_t CLocale()
{
    // Created on first use, once even with concurrent callers, and kept until the process ends.
    static locale_t const locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

} // namespace

long ReadLongInCLocale(char const* text, char** end)
{
    return strtol_l(text, end, 10, CLocale());
}

float ReadFloatInCLocale(char const* text, char** end)
{
    return strtof_l(text, end, CLocale());
}

double ReadDoubleInCLocale(char const* text, char** end)
{
    return strtod_l(text, end, CLocale());
}

} // namespace GAME
