// Writes the starting corpus of water_type_fuzz into the folder given: the
// default type and a type with textures as Save stores them, and blocks of
// the older versions 1 and 3.

#include "core/BinaryWriter.h"
#include "environment/WaterType.h"
#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/WaterTypeBlockWriter.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

// Copies the bytes out because the writer's buffer belongs to a local object. The length comes
// from GetLength, not from the 512 passed to the constructor.
std::vector<uint8_t> Saved(WaterType const& type)
{
    BinaryWriter writer(size_t{512});
    type.Save(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

// One type object serves two files, so the default must be saved before the edits below change it.
bool WriteSeeds(std::string const& folder)
{
    WaterType type("default");
    bool written = Test::WriteFileContents(folder + "/default.wtb", Saved(type));
    // These accessors return references, so assigning to the call changes the type itself.
    type.TypeName() = "lava";
    type.ShaderName() = WaterType::kLavaShaderName;
    type.GetPhysicsSurface() = PHYSICS_SURFACE_LAVA;
    type.AddTexture("skyTexture", "level art/water/sky.tex");
    type.AddTexture("bumpMap", "level art/water/bump.tex");
    written = Test::WriteFileContents(folder + "/textures.wtb", Saved(type)) && written;

    // Save is not used for the older versions: the block is filled by hand and its version field
    // set directly.
    Test::WaterTypeBlock block;
    block.typeName = "Old";
    block.version = 1;
    block.skyTexture = "level art/water/sky.tex";
    written = Test::WriteFileContents(folder + "/version1.wtb", Test::WaterTypeBlockWriter::Bytes(block)) && written;
    // The same block is reused, so the name "Old" and the sky texture set for version 1 are still
    // in it here.
    block.version = 3;
    block.shaderName = "Shaders\\Water\\LavaBasic.ssh";
    block.textures = {{"skyTexture", "sky.tex"}};
    written = Test::WriteFileContents(folder + "/version3.wtb", Test::WaterTypeBlockWriter::Bytes(block)) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
