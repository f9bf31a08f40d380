/*
 * Turns text into name digests through HashBytes. Both constants are initialised at compile time,
 * so static initialisers elsewhere can already use them.
 */
#include "core/Name.h"

#include <cstring>

namespace GAME {

constinit Name const Name::noName{};

namespace Names {
constinit Name const empty = [] {
    Name name;
    name.SetDigest(HashBytes("", 0));
    return name;
}();
} // namespace Names

uint32_t HashString(std::string const& text)
{
    return HashBytes(text.data(), text.size());
}

Name Name::Create(char const* text)
{
    Name name;
    name.SetDigest(HashBytes(text, std::strlen(text)));
    return name;
}

} // namespace GAME
