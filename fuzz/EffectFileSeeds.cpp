// Writes the starting corpus of effect_file_fuzz into the folder given: effect
// files as the tests write them, with new and old emitter blocks.

#include "core/BinaryWriter.h"
#include "effects/EffectData.h"
#include "fuzz/SeedWriterMain.h"
#include "tests/support/EffectFileWriter.h"
#include "tests/support/FileContents.h"

#include <string>
#include <vector>

using namespace GAME::Test;

namespace {

std::vector<uint8_t> OldEntryFile()
{
    GAME::BinaryWriter writer(0);
    writer.WriteUInt32(GAME::EffectData::kVersion);
    writer.WriteString("old");
    WriteOldEmitterBlock(writer, OldEmitterBlock());
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

bool WriteSeeds(std::string const& folder)
{
    GAME::EffectData empty;
    GAME::EffectData one;
    AddSampleEmitters(one, 1);
    GAME::EffectData three;
    AddSampleEmitters(three, 3);
    bool written = true;
    written = WriteFileContents(folder + "/empty.pfx", EffectFileBytes(empty)) && written;
    written = WriteFileContents(folder + "/one.pfx", EffectFileBytes(one)) && written;
    written = WriteFileContents(folder + "/three.pfx", EffectFileBytes(three)) && written;
    written = WriteFileContents(folder + "/old.pfx", OldEntryFile()) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
