/*
 * Makes region identifiers and carries them through files as four 32-bit words, w0 first, in the
 * same order for both writers and the reader.
 */
#include "world/RegionId.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/UniqueId.h"
#include "resources/ChunkedBinaryWriter.h"

namespace GAME {

void RegionId::CreateUnique()
{
    UniqueId const id = UniqueId::CreateUnique();
    *this = {id.w0, id.w1, id.w2, id.w3};
}

void RegionId::Write(BinaryWriter& writer) const
{
    writer.WriteUInt32x4(w0, w1, w2, w3);
}

void RegionId::Write(ChunkedBinaryWriter& writer) const
{
    writer.WriteUInt32x4(w0, w1, w2, w3);
}

bool RegionId::Read(BinaryReader& reader)
{
    // Read aside first, so that a short read leaves the current identifier untouched.
    uint32_t words[4];
    if (!reader.ReadBytes(words, sizeof(words)))
        return false;
    *this = {words[0], words[1], words[2], words[3]};
    return true;
}

} // namespace GAME
