// Bytes of any kind as the replication data of a run of entities, as a
// packet carries it from a peer: every read stays inside the payload and
// nothing takes effect before it is applied.

#include "network/NetPacketBuffer.h"
#include "fuzz/FuzzEntity.h"
#include "world/Entity.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::vector<uint8_t> const bytes(data, data + size);
    GAME::NetPacketInBuffer buffer(bytes.data(), bytes.size());
    while (buffer.GetRemaining() > 0 && !buffer.IsMalformed()) {
        GAME::Fuzz::FuzzEntity entity;
        GAME::Visibility const before = entity.GetVisibility();
        entity.ReadReplicationData(buffer);
        if (entity.GetVisibility() != before)
            std::abort();
        entity.ApplyReplicationData();
    }
    return 0;
}
