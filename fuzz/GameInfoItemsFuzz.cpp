// Item text of any bytes, as peers' session listings carry it, through the
// session description's reader; what it reads must write back to a text
// that reads to the same items.

#include "engine/GameInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    GAME::GameInfo::ItemList items;
    GAME::GameInfo::AttachedItemsFromStr(text, items);
    if (items.size() > 512)
        std::abort();
    std::string written;
    GAME::GameInfo::AttachedItemsToStr(items, written);
    GAME::GameInfo::ItemList again;
    GAME::GameInfo::AttachedItemsFromStr(written, again);
    if (written.size() <= 1024 && again.size() != items.size())
        std::abort();
    for (size_t i = 0; i < again.size() && i < items.size(); ++i) {
        if (again[i].number != items[i].number)
            std::abort();
    }
    return 0;
}
