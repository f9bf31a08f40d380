/*
 * Folds and compares text byte by byte through the one-character ToLowerAscii. The suffix test
 * uses the equality test, which uses the three-way comparison.
 */
#include "core/AsciiCase.h"

#include <algorithm>

namespace GAME {

std::string ToLowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = ToLowerAscii(c);
    return lower;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CompareIgnoringCase(a, b) == 0;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    // The size test comes first, as the subtraction would wrap for a suffix longer than the text.
    return text.size() >= suffix.size() && EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

int CompareIgnoringCase(std::string_view a, std::string_view b)
{
    size_t const common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // Without the cast, bytes from 0x80 up would sort before letters where char is signed.
        int const left = static_cast<unsigned char>(ToLowerAscii(a[i]));
        int const right = static_cast<unsigned char>(ToLowerAscii(b[i]));
        if (left != right)
            return left - right;
    }
    // A prefix sorts first: "tag" against "TAGS" gives -1.
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace GAME
