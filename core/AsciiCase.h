#pragma once

#include <string>
#include <string_view>

namespace GAME {

// Letter case of names, paths and keywords, folded as the "C" locale folds
// it: only A-Z and a-z, whatever the process locale is; other bytes
// (UTF-8 included) stay as they are. Any thread may call them.

inline char ToLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline bool IsUpperAscii(char c)
{
    return c >= 'A' && c <= 'Z';
}
// Lower-cased copy.
std::string ToLowerAscii(std::string_view text);
// Equal when only letter case differs.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
// True when `text` ends with `suffix`, ignoring letter case.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);
// strcasecmp's order: negative, 0 or positive as `a` sorts before, with or
// after `b`, comparing lower-cased bytes as unsigned values.
int CompareIgnoringCase(std::string_view a, std::string_view b);

} // namespace GAME
