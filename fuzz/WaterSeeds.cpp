// Writes the starting corpus of water_fuzz into the folder given: two layers
// of two types, two layers sharing one type, a version 1 chunk, an empty
// one, and a river and a shore beside a layer.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/WaterChunkWriter.h"

#include <string>

using namespace GAME::Test;

namespace {

// Builds all the chunks in memory first, then writes them out at the end. The result is true only
// when every file was written.
bool WriteSeeds(std::string const& folder)
{
    WaterChunkData two;
    two.types = {WaterChunkWriter::Type("Lake"), WaterChunkWriter::Type("Lava")};
    two.types[1].surface = 9;
    two.layers = {WaterChunkWriter::Layer("Lake", 1.0f, 64.0f, {0, 5, 8}),
                  WaterChunkWriter::Layer("Lava", 3.0f, 64.0f, {0})};
    // One opacity byte in the second entry of the Lake layer becomes 0. The version 1 chunk below
    // carries it too, since it is copied from here afterwards.
    two.layers[0].entries[1].opacity[17] = 0;
    WaterChunkData shared;
    // The type is listed twice and the layers spell it "Lake" and "lake", so this input has both a
    // repeated type and names that differ only in case.
    shared.types = {WaterChunkWriter::Type("Lake"), WaterChunkWriter::Type("Lake")};
    shared.layers = {WaterChunkWriter::Layer("Lake", 1.0f, 64.0f, {1}),
                     WaterChunkWriter::Layer("lake", 2.0f, 64.0f, {2, 63})};
    // Copied after the edits above, so it differs from two only in versions: the chunk and its
    // first type become 1, while the Lava type keeps its own.
    WaterChunkData old = two;
    old.version = 1;
    old.types[0].version = 1;
    WaterChunkData rivers;
    rivers.types = {WaterChunkWriter::Type("lake"), WaterChunkWriter::Type("river")};
    rivers.layers = {WaterChunkWriter::Layer("lake", 2.0f, 64.0f, {0, 1})};
    // The path names the second type in the list; the layer uses the first.
    WaterPathBlock river;
    river.typeName = "river";
    river.height = 1.5f;
    river.points = {WaterChunkWriter::Point(4, 20, 5, 0, 2), WaterChunkWriter::Point(20, 22, 5, 1, 3),
                    WaterChunkWriter::Point(40, 30, 5, 3, 2)};
    WaterChunkWriter::AddPath(rivers, river);
    WaterWaveSetBlock shore;
    shore.height = 1.0f;
    shore.waveSpacing = 3.0f;
    shore.points = {WaterChunkWriter::Point(4, 40, 4, 0, 2), WaterChunkWriter::Point(30, 44, 4, 1, 2)};
    WaterChunkWriter::AddWaveSet(rivers, shore);
    // The write stands before && on the lines that follow, so a failed file does not stop the
    // later ones from being tried.
    bool written = WriteFileContents(folder + "/two.water", WaterChunkWriter::Chunk(two));
    written = WriteFileContents(folder + "/rivers.water", WaterChunkWriter::Chunk(rivers)) && written;
    written = WriteFileContents(folder + "/shared.water", WaterChunkWriter::Chunk(shared)) && written;
    written = WriteFileContents(folder + "/old.water", WaterChunkWriter::Chunk(old)) && written;
    written = WriteFileContents(folder + "/empty.water", WaterChunkWriter::Chunk(WaterChunkData{})) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
