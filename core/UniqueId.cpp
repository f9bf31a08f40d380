/*
 * Makes entity ids from system GUIDs and stores or restores them as four 32-bit words.
 */
#include "core/UniqueId.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "platform/Guid.h"

namespace GAME {

UniqueId UniqueId::CreateUnique()
{
    UniqueId id;
    Guid guid;
    if (!CreateGuid(guid))
        return id;
    uint32_t words[4];
    GuidToWords(guid, words);
    id.w0 = words[0];
    id.w1 = words[1];
    id.w2 = words[2];
    id.w3 = words[3];
    return id;
}

void UniqueId::Write(BinaryWriter& writer) const
{
    writer.WriteUInt32x4(w3, w2, w1, w0);
}

bool UniqueId::Read(BinaryReader& reader)
{
    if (reader.GetRemaining() < 16)
        return false;
    // The words must come back in the order Write puts them, w3 first; any other order gives an id
    // that no longer matches.
    w3 = reader.ReadUInt32();
    w2 = reader.ReadUInt32();
    w1 = reader.ReadUInt32();
    w0 = reader.ReadUInt32();
    return true;
}

} // namespace GAME
