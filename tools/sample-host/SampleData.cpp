#include "tools/sample-host/SampleData.h"

#include "tests/support/ArchiveWriter.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/RegionFixture.h"
#include "tests/support/TagFileWriter.h"

#include <filesystem>
#include <system_error>

using GAME::Test::ArchiveWriter;
using GAME::Test::ArzWriter;

namespace {

std::vector<uint8_t> Bytes(std::string const& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A few kilobytes that compress, so the archive holds LZ4 parts too.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>("sample host "[i % 12]);
    return bytes;
}

} // namespace

// The archive's entries are found under its name, "sample/".
std::string SampleEntityRecord()
{
    return "records/sample/lamp.dbr";
}

std::vector<std::string> SampleResourceNames()
{
    return {"sample/readme.txt", "sample/pattern.bin", "sample/levels/start.txt"};
}

bool WriteSampleData(std::string const& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder + "/database", error);

    ArzWriter database(true);
    database.AddRecord("records/default/defaultfontstyle.dbr", "FontStyle")
        .String("fontName", {"fonts/default.fnt"})
        .Int("fontSize", {12});
    database.AddRecord("records/game/gameengine.dbr", "GameEngine")
        .Int("playerLevelCap", {50})
        .Float("dayLength", {600.0f})
        .Bool("pvp", {false});
    database.AddRecord("records/sample/lamp.dbr", "Entity")
        .String("Class", {"Entity"})
        .String("description", {"A lamp by the road"});
    bool written = database.WriteFile(folder + "/database/database.arz");

    ArchiveWriter archive;
    archive.AddRaw("readme.txt", Bytes("The sample host's embedded data.\n"));
    archive.AddParted("pattern.bin", Pattern(3 * 4096));
    archive.AddRaw("levels/start.txt", Bytes("start = 0 0 0\n"));
    written = archive.Write(folder + "/sample.arc") && written;
    // The built-in language's texts, which the engine loads at start-up.
    written = GAME::Test::MakeSampleTextArchive().Write(folder + "/Text_EN.arc") && written;
    return written;
}

void AddSampleRegions(GAME::World& world)
{
    GAME::Test::AddRegionRow(world, 2, "sample/levels/area");
}
