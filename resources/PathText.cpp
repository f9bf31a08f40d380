/*
 * Compares and checks paths purely as text, without looking at the disk or the locale.
 */
#include "resources/PathText.h"

namespace GAME {
namespace {

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view StripPatternPrefix(std::string_view pattern)
{
    // "*.txt" becomes "txt"; "*.*" becomes empty, a suffix EndsWithIgnoringCase finds in every
    // text.
    size_t const start = pattern.find_first_not_of("*.");
    return start == std::string_view::npos ? std::string_view() : pattern.substr(start);
}

bool IsContainedPath(std::string_view path)
{
    if (path.empty())
        return true;
    if (IsSeparator(path.front()))
        return false;
    size_t start = 0;
    // Runs once more at start == size, which is harmless: the last component is then empty.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        // Only a whole component counts: "a..b" passes, while "a/../b" is refused although it
        // would end up inside.
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace GAME
