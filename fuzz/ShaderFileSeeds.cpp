// Writes the starting corpus of shader_file_fuzz into the folder given: the
// shader files the tests read, for the DirectX11 generation alone and after
// a section of another generation.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/SshWriter.h"

#include <string>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    SshSection const sample = MakeSampleSshSection("DirectX11");
    bool written = WriteFileContents(folder + "/sample.ssh", MakeSsh({sample}));
    written = WriteFileContents(folder + "/two.ssh", MakeSsh({MakeSampleSshSection("GeForce3"), sample})) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
