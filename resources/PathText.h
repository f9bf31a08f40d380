#pragma once

#include <string_view>

namespace GAME {

// Small text tests on paths shared by the file sources. Any thread.

// Equal when only ASCII letter case differs.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
// True when `text` ends with `suffix`, ignoring ASCII letter case.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);
// A listing pattern without its leading '*' and '.' characters: what is left
// is matched as a suffix.
std::string_view StripPatternPrefix(std::string_view pattern);
// True when the path, taken relative to a folder, stays inside it: not
// absolute and no ".." component ('/' and '\\' both separate).
bool IsContainedPath(std::string_view path);

} // namespace GAME
