#include "core/RegionId.h"

#include "core/BinaryReader.h"
#include "core/Log.h"
#include "core/UniqueId.h"

namespace GAME {

bool RegionId::CreateUnique()
{
    // Packed as a UniqueId is; a GUID is never all zero, so zero words mean
    // the system gave none.
    UniqueId const id = UniqueId::CreateUnique();
    RegionId const fresh{id.w0, id.w1, id.w2, id.w3};
    if (fresh.IsInvalid()) {
        Log(LOG_ERROR, "RegionId::CreateUnique(): the system gave no GUID");
        return false;
    }
    *this = fresh;
    return true;
}

bool RegionId::Read(BinaryReader& reader)
{
    uint32_t words[4];
    if (!reader.ReadBytes(words, sizeof(words)))
        return false;
    *this = {words[0], words[1], words[2], words[3]};
    return true;
}

} // namespace GAME
