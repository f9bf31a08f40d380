// Writes the starting corpus of actor_read_fuzz into the folder given: the
// extra data of actors at their own scale, at a stretched scale, and a cut
// one.

#include "core/BinaryWriter.h"
#include "fuzz/FuzzEntity.h"
#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

bool WriteSeeds(std::string const& folder)
{
    Fuzz::FuzzActor plain;
    Fuzz::FuzzActor stretched;
    stretched.SetScale(Vec3(2.0f, 0.5f, 1.25f));
    BinaryWriter writer(0);
    plain.Write(writer);
    stretched.Write(writer);
    plain.Write(writer);
    std::vector<uint8_t> const actors(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    bool written = Test::WriteFileContents(folder + "/actors.bin", actors);
    written = Test::WriteFileContents(folder + "/cut.bin", std::vector<uint8_t>(actors.begin(), actors.begin() + 20)) &&
              written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
