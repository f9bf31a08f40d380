/*
 * Builds a small but complete set of game data in memory and writes it below one folder, so that
 * the host can run without real data. WriteSampleData does the work: it fills the record database,
 * the archives, the shaders, the font, the map, a mesh with its animation, an effect, a script and
 * the sounds, and passes them as bytes to WriteSampleFile. The short name functions tie these
 * pieces together, since a record, the file it refers to and the code that later asks for it can
 * take the path from the same place. WriteSampleFile remembers its first failure, so one message
 * is printed and later writes are refused.
 */
#include "tools/sample-host/SampleData.h"
#include "tools/sample-host/SampleGround.h"
#include "tools/sample-host/SampleNavigation.h"
#include "tools/sample-host/SampleWater.h"
#include "tools/sample-host/SampleWeather.h"

#include "core/BinaryWriter.h"
#include "effects/EffectData.h"
#include "platform/FileIO.h"
#include "effects/EmitterData.h"
#include "tests/support/AnimationFileWriter.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/EffectFileWriter.h"
#include "tests/support/EmitterDefinition.h"
#include "tests/support/FntxWriter.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/MapFileWriter.h"
#include "tests/support/MeshFileWriter.h"
#include "tests/support/SectorDataWriter.h"
#include "tests/support/SshWriter.h"
#include "tests/support/TagFileWriter.h"
#include "tests/support/TerrainChunkWriter.h"
#include "tests/support/WaterChunkWriter.h"
#include "tests/support/TexWriter.h"
#include "tests/support/WavWriter.h"
#include "world/SectorData.h"
#include "world/SectorDataManager.h"
#include "world/SectorLayers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

using GAME::Test::ArchiveWriter;
using GAME::Test::ArzWriter;
using GAME::Test::MapFileWriter;

namespace {

// Copies the characters alone; no terminating zero ends up in the file.
std::vector<uint8_t> Bytes(std::string const& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A few kilobytes that compress, so the archive holds LZ4 parts too.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    // The literal has twelve characters, the trailing space included, so the remainder by 12
    // repeats it without reaching its terminating zero. A changed text needs a changed divisor.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>("sample host "[i % 12]);
    return bytes;
}

// The start level's ground as an editor compiles it: the dirt is opaque over
// the middle, hiding the grass there, and both show along its edge.
std::vector<uint8_t> MakeSampleGround()
{
    using GAME::Test::TerrainChunkWriter;
    // Heights and masks belong to the corners of the cells, so each side has one sample more than
    // it has cells; opacity belongs to the cells themselves.
    unsigned const cells = kSampleGroundCells;
    unsigned const samples = cells + 1;
    GAME::Test::RunTimeTerrainData ground;
    ground.samplesX = samples;
    ground.samplesZ = samples;
    ground.layers = {{SampleTerrainTypes()[0]}, {SampleTerrainTypes()[1]}};
    // Only the second layer, the dirt, gets an opacity map, one byte a cell and clear at first.
    // The grass below it is left without one.
    ground.layers[1].opacity.assign(static_cast<size_t>(cells) * cells, 0);
    ground.masks.assign(static_cast<size_t>(samples) * samples * ground.MaskLength(), 0);
    // A half-open range: from belongs to it, to does not.
    auto within = [](unsigned c, unsigned from, unsigned to) { return c >= from && c < to; };
    // Rows of z outside and x inside: heights are appended without an index, so this order is what
    // places them, x running fastest as in the opacity index below.
    for (unsigned z = 0; z < samples; ++z) {
        for (unsigned x = 0; x < samples; ++x) {
            ground.heights.push_back(SampleGroundHeight(x, z));
            // The last sample of a row or column has no cell of its own and is counted with the
            // last cell.
            unsigned const cx = std::min(x, cells - 1);
            unsigned const cz = std::min(z, cells - 1);
            // Dirt covers the middle three quarters each way. With 64 cells, for example, that is
            // cells 8 to 55. The tests against cells leave out the extra samples, which have no
            // cell to write.
            if (x < cells && z < cells && within(cx, cells / 8, 7 * cells / 8) && within(cz, cells / 8, 7 * cells / 8))
                ground.layers[1].opacity[cx + cz * cells] = 255;
            ground.SetBit(-1, x, z);
            // One cell narrower than the dirt on each side: with 64 cells, 9 to 54. Only there is
            // the grass bit left clear, since the dirt hides it.
            bool const opaque =
                within(cx, cells / 8 + 1, 7 * cells / 8 - 1) && within(cz, cells / 8 + 1, 7 * cells / 8 - 1);
            // One cell wider than the dirt on each side: with 64 cells, 7 to 56. Together with the
            // narrower range above this leaves a band, here 7, 8, 55 and 56 on a line through the
            // middle, where both layers have their bits set and can blend.
            bool const edge =
                within(cx, cells / 8 - 1, 7 * cells / 8 + 1) && within(cz, cells / 8 - 1, 7 * cells / 8 + 1);
            if (!opaque)
                ground.SetBit(0, x, z);
            if (edge)
                ground.SetBit(1, x, z);
        }
    }
    return TerrainChunkWriter::Chunk(TerrainChunkWriter::kRunTimeForm, TerrainChunkWriter::RunTime(ground));
}

// Regions are cubes of half extent 512 at these offsets: the first two share
// a face, the cave lies below the first without touching it.
MapFileWriter MakeSampleMap()
{
    MapFileWriter map;
    struct Area
    {
        char const* name;
        GAME::IntVec3 offset;
        char const* zone;
    };
    // With the offset as the middle of a cube, the first area spans -512 to 512 in x and the
    // second 512 to 1536, while the cave's top lies at -1536, well under the first one's bottom at
    // -512. The order counts too: it decides the number of lamps and the region id of each area.
    Area const areas[] = {
        {"sample/levels/area0.lvl", GAME::IntVec3(0, 0, 0), "records/sample/zones/meadow.dbr"},
        {"sample/levels/area1.lvl", GAME::IntVec3(1024, 0, 0), "records/sample/zones/meadow.dbr"},
        {"sample/levels/cave.lvl", GAME::IntVec3(0, -2048, 0), "records/sample/zones/cave.dbr"},
    };
    // One sector data record of each kind, as the world editor would leave;
    // the meadows carry the valley's name and its day and night.
    GAME::SectorDataManager sectorData;
    // Must come before the layers are painted, because they take their ids from these records. The
    // lookups below use record 0 of a kind without a test for null, so each kind used there needs
    // at least one record.
    GAME::Test::FillSampleSectorData(sectorData);
    GAME::SectorLayers startLayers;
    startLayers.Initialize(64, 64);
    // The start area also names its ambient and music playlists (the
    // records below); it has no event music, so its playlist plays.
    static_cast<GAME::AmbientSectorData*>(sectorData.GetSectorData(GAME::SECTOR_DATA_AMBIENT, 0u))->eventMusic.clear();
    // Its climate rains.
    for (unsigned kind : {GAME::SECTOR_DATA_NAME, GAME::SECTOR_DATA_DAY_NIGHT_CYCLE, GAME::SECTOR_DATA_AMBIENT,
                          GAME::SECTOR_DATA_CLIMATE}) {
        // PrimeForEdit chooses the kind and the record id, and Fill, which takes no arguments,
        // then applies that choice. The pair is repeated for each kind, so the layers end up
        // carrying all four.
        startLayers.PrimeForEdit(static_cast<int>(kind), sectorData.GetSectorData(kind, 0u)->id);
        startLayers.Fill();
    }
    uint32_t seed = 1;
    int lamps = 3;
    for (Area const& area : areas) {
        // A reference, so the lines below complete the region inside the map; it is not used after
        // this turn of the loop.
        MapFileWriter::Region& region =
            map.AddRegion(area.name, area.offset, GAME::RegionId{0x53480000u + seed, 0, 0, 0});
        // Sets the entries from index 3 on, the half extents, and leaves the first three as
        // AddRegion made them.
        std::fill(std::begin(region.bounds) + 3, std::end(region.bounds), 512);
        region.zoneRecord = area.zone;
        // The seed moves on here, after the region id above has used it, so the ids end in 1, 2
        // and 3 and each minimap is made from a different number.
        region.minimap = GAME::Test::MakeEncodedPicture(16, 16, seed++);
        // The host's lamps along the road: three, two, then one.
        GAME::Test::LevelFileWriter level;
        level.Box(GAME::ABBox(GAME::Vec3(0, 0, 0), GAME::Vec3(512, 512, 512)));
        // The meadows are the valley; a camp fire burns by the road where it
        // enters the second one.
        bool const meadow = area.offset.y == 0;
        // Height tells the areas apart: both meadows lie at y 0, the cave at -2048.
        if (meadow)
            level.SectorLayers(startLayers);
        else
            level.SectorLayers(64, 64);
        // Only the start area gets ground, navigation and water; the other two levels hold
        // entities and sector layers alone.
        if (area.offset == GAME::IntVec3(0, 0, 0)) {
            level.Chunk(GAME::Test::TerrainChunkWriter::kGroundChunk, MakeSampleGround());
            level.Chunk(kSampleNavigationChunk, SampleNavigation::MakeLevelBlob());
            level.Chunk(GAME::Test::WaterChunkWriter::kWaterChunk, MakeSampleWater());
        }
        if (area.offset == GAME::IntVec3(1024, 0, 0))
            level.Entity(SampleFireRecord(), GAME::Coords::Translation(GAME::Vec3(10.0f, 2.0f, 5.0f)));
        // Lamps stand 20 units apart from the level's origin: at x 0, 20 and 40 in the first area,
        // at 0 and 20 in the second, at 0 in the cave.
        for (int i = 0; i < lamps; ++i)
            level.Entity(SampleEntityRecord(), GAME::Coords::Translation(GAME::Vec3(20.0f * i, 0.0f, 0.0f)));

        --lamps;
        // Build comes last, once the level has its layers, chunks and entities.
        region.level = level.Build();
    }
    map.AddSpawnPoint(0, GAME::Vec3(500, 0, 0));
    map.AddSpawnPoint(2, GAME::Vec3(0, -400, 0));
    map.AddQuestFile("sample/quests/main.qst");
    // Saved from the same manager that gave the layers their ids, and after the event music was
    // cleared, so the map's records and its painted layers agree.
    map.AddChunk(24, GAME::Test::SaveSectorData(sectorData));
    GAME::BinaryWriter title(0);
    title.WriteString("The Sample Valley");
    // The vector takes its own copy of the bytes written so far, so the chunk does not depend on
    // the writer, which ends with this function.
    map.AddChunk(kSampleMapTitleChunk, std::vector<uint8_t>(title.GetBuffer(), title.GetBuffer() + title.GetLength()));
    return map;
}

} // namespace

// Relative to the data folder and without a leading slash, as are the other file names here:
// WriteSampleData puts the folder and a slash in front.
std::string SampleMapName()
{
    return "maps/sample.map";
}

// The archive's entries are found under its name, "sample/".
std::string SampleEntityRecord()
{
    return "records/sample/lamp.dbr";
}

std::string SampleActorRecord()
{
    return "records/sample/statue.dbr";
}

std::string SampleFireRecord()
{
    return "records/sample/fire.dbr";
}

std::string SampleEffectRecord()
{
    return "records/sample/sparks.dbr";
}

std::string SampleEffectName()
{
    return "effects/sparks.pfx";
}

// The part after "sample/" has to match the entry names WriteSampleData puts into sample.arc; an
// entry renamed there must be renamed here.
std::vector<std::string> SampleResourceNames()
{
    return {"sample/readme.txt", "sample/pattern.bin", "sample/levels/start.txt"};
}

std::vector<std::string> SampleDemonstrationFiles()
{
    return {SampleScriptName(), SampleMeshName(),    SampleAnimationName(),
            SampleEffectName(), SampleSound2DName(), SampleSound3DName()};
}

std::string SampleSound2DName()
{
    return "sound/beep.wav";
}

std::string SampleSound3DName()
{
    return "sound/hum.wav";
}

std::string SampleWindName()
{
    return "sound/wind.wav";
}

std::string SampleValleyName()
{
    return "sound/valley.wav";
}

std::string SampleScriptName()
{
    return "scripts/sample.lua";
}

std::string SampleMeshName()
{
    return "meshes/walker.msh";
}

std::string SampleAnimationName()
{
    return "anims/walk.anm";
}

// Depends on the grid position alone, so whoever asks for a corner gets the height the ground was
// built with. The result stays between -1 and 5: 2 plus or minus 3. At x 0 the sine is 0 and the
// ground lies at 2 for each z, while x 8, z 0 comes close to 5.
float SampleGroundHeight(unsigned x, unsigned z)
{
    return 2.0f + 3.0f * std::sin(static_cast<float>(x) * 0.2f) * std::cos(static_cast<float>(z) * 0.15f);
}

// The order is fixed: index 0 is the grass at the bottom and index 1 the dirt over it, both for
// the ground's layers and for the records in the database.
std::vector<std::string> SampleTerrainTypes()
{
    return {"records/terrain/samplegrass.dbr", "records/terrain/sampledirt.dbr"};
}

// Writes one file, making the folders on the way to it first. After a failure the static flag
// makes each later call return false at once, without touching the disk or printing; the flag
// lasts until the process ends, so a later attempt in the same run fails as well.
bool WriteSampleFile(std::string const& path, std::vector<uint8_t> const& bytes)
{
    static bool failedBefore = false;
    if (failedBefore)
        return false;
    if (GAME::MakeFoldersOnTheWay(path.c_str(), nullptr) &&
        GAME::WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), false))
        return true;
    // errno is read right after the step that failed, whether that was making the folders or
    // writing the file.
    std::fprintf(stderr, "sample-host: cannot write the sample data to %s (%s)\n", path.c_str(),
                 GAME::DescribeFileError(errno));
    failedBefore = true;
    return false;
}

// Goes through the overload above, so text and binary files share the one failure flag.
bool WriteSampleFile(std::string const& path, std::string const& bytes)
{
    return WriteSampleFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Returns true only if each file was written. The write stands to the left of "&& written"
// throughout, so it is called even after an earlier failure; with the order reversed the result
// would be the same, but the call would be skipped.
bool WriteSampleData(std::string const& folder)
{

    ArzWriter database(true);
    // Names the font written further down, whose one style is made with the same size, 12.
    database.AddRecord("records/default/defaultfontstyle.dbr", "FontStyle")
        .String("fontName", {"fonts/default.fnt"})
        .Int("fontSize", {12});
    database.AddRecord("records/game/gameengine.dbr", "GameEngine")
        .Int("playerLevelCap", {50})
        .Float("dayLength", {600.0f})
        .Bool("pvp", {false});
    database.AddRecord("records/sounds/wind.dbr", "AmbientSession")
        .String("Class", {"AmbientSession"})
        .String("ambientLoop", {SampleWindName()})
        .Float("ambientLoopVolume", {0.5f});
    database.AddRecord("records/sounds/valley.dbr", "MusicSession")
        .String("Class", {"MusicSession"})
        .String("tracks", {SampleValleyName()});
    // The name is spelled out here while the map's lamps take theirs from SampleEntityRecord. The
    // two must stay the same, or the levels would name a record the database does not have.
    database.AddRecord("records/sample/lamp.dbr", "SampleLamp")
        .String("Class", {"SampleLamp"})
        .String("description", {"A lamp by the road"});
    // The mesh is named through the same function that names the file written below, so the record
    // cannot point at another path.
    database.AddRecord(SampleActorRecord(), "Actor")
        .String("Class", {"Actor"})
        .String("mesh", {SampleMeshName()})
        .Float("scale", {1.5f})
        .Float("actorRadius", {0.5f})
        .String("mapNuggetType", {"Shrine"});
    database.AddRecord(SampleFireRecord(), "FireLight")
        .String("Class", {"FireLight"})
        .Float("color.r", {1.0f})
        .Float("color.g", {0.55f})
        .Float("color.b", {0.2f})
        .Int("shadowPriority", {1})
        .Float("minOff", {0.05f})
        .Float("maxOff", {0.1f})
        .Float("minOn", {0.1f})
        .Float("maxOn", {0.3f})
        .Float("flickerMin", {0.05f})
        .Float("flickerMax", {0.2f})
        .Float("minRadius", {10.0f})
        .Float("maxRadius", {14.0f})
        .Float("expandSpeed", {2.0f});
    database.AddRecord(SampleEffectRecord(), "EffectEntity")
        .String("Class", {"EffectEntity"})
        .String("effectFile", {SampleEffectName()});
    database.AddRecord(SampleTerrainTypes()[0], "TerrainType")
        .String("Class", {"TerrainType"})
        .String("surfaceType", {"Grass"})
        .Int("minimapGreen", {160})
        .String("BladeTextureFileName", {SampleBladeTextureName()})
        .Float("BladeHeight", {1.65f})
        .Int("VariationProbability", {1});
    database.AddRecord(SampleTerrainTypes()[1], "TerrainType")
        .String("Class", {"TerrainType"})
        .String("surfaceType", {"Dirt"})
        .Int("minimapRed", {120});
    AddSampleGroundRecords(database);
    AddSampleWeatherRecords(database);
    // Build has to follow the last added record, including those from the two helpers just above;
    // a record added later would not be in the file.
    bool written = WriteSampleFile(folder + "/database/database.arz", database.Build());
    written = WriteSampleGroundFiles(folder) && written;
    written = WriteSampleWaterFiles(folder) && written;
    written = WriteSampleWeatherFiles(folder) && written;

    ArchiveWriter archive;
    // Entries are stored without the "sample/" they are asked for by, since that part comes from
    // the archive's file name.
    archive.AddRaw("readme.txt", Bytes("The sample host's embedded data.\n"));
    // 3 * 4096 is 12288 bytes, which is 1024 whole repeats of the twelve-character pattern.
    archive.AddParted("pattern.bin", Pattern(3 * 4096));
    archive.AddRaw("levels/start.txt", Bytes("start = 0 0 0\n"));
    written = WriteSampleFile(folder + "/sample.arc", archive.Build()) && written;
    // The built-in language's texts, which the engine loads at start-up.
    written = WriteSampleFile(folder + "/Text_EN.arc", GAME::Test::MakeSampleTextArchive().Build()) && written;
    // The canvas's 2D shaders, so that the host's widget draws for real.
    for (char const* shader : {"/shaders/basic.ssh", "/shaders/basictexture.ssh"})
        written = WriteSampleFile(folder + shader, GAME::Test::MakeDrawingSsh()) && written;
    // The blur and the glow of --glow.
    using GAME::Test::SSH_DEVICE_TEXTURE;
    written = WriteSampleFile(folder + "/shaders/filter.ssh",
                              GAME::Test::MakeEffectSsh({{"texture", SSH_DEVICE_TEXTURE}}, {"normal"}, 0)) &&
              written;
    written = WriteSampleFile(folder + "/shaders/postprocessing/glow.ssh",
                              GAME::Test::MakeEffectSsh({{"baseTexture", SSH_DEVICE_TEXTURE}}, {"normal"}, 0)) &&
              written;
    // The utility font style's font: the printable ASCII range, one style.
    GAME::Test::FntxFont font;
    std::u16string printable;
    // Runs from the space at 0x20 to the tilde at 0x7E, 95 characters; 0x7F is a control character
    // and stays out.
    for (char16_t c = 0x20; c < 0x7F; ++c)
        printable.push_back(c);
    font.textureWidth = font.textureHeight = 64;
    font.styles.push_back(GAME::Test::MakeFntxStyle(12, printable, 5, 8, 2));
    // The fallback has to be a character the style holds, and the question mark lies in the range
    // collected above.
    font.styles[0].defaultCharacter = '?';
    written = WriteSampleFile(folder + "/fonts/default.fnt", GAME::Test::MakeFntx(font)) && written;
    written = WriteSampleFile(folder + "/" + SampleMapName(), MakeSampleMap().Build()) && written;

    // A walker: one root bone, and a looping walk of that bone.
    GAME::Test::MeshFileBone root;
    // The animation's track below carries the same name; a bone renamed here needs its track
    // renamed too.
    root.name = "root";
    // An upright quad skinned to the root, drawn with a shader of the
    // renderer's main styles.
    std::vector<GAME::Test::MeshFileVertex> quad(4);
    // The first corner is not set and keeps the vertex's default position. The faces and the
    // bounding box, 1 wide and 2 high from the origin, count on that being zero.
    quad[1].position = GAME::Vec3(1, 0, 0);
    quad[2].position = GAME::Vec3(0, 2, 0);
    quad[3].position = GAME::Vec3(1, 2, 0);
    GAME::Test::MeshFileFaceSet body;
    // Two faces match the two triangles given to the mesh writer below, and the palette's single
    // entry is the index of the only bone.
    body.faceCount = 2;
    body.palette = {0};
    // The mesh's material names this same path, without the leading slash.
    written = WriteSampleFile(folder + "/shaders/walker.ssh",
                              GAME::Test::MakeEffectSsh({{"transparencyValue", GAME::Test::SSH_FLOAT4},
                                                         {"diffuseColor", GAME::Test::SSH_FLOAT4}},
                                                        {"depthStyle", "emissiveStyle", "dLightDiffuseStyle"}, 0)) &&
              written;
    // The terrain renderers' shaders, for the start level's ground.
    std::vector<GAME::Test::SshParameter> const groundParameters = {
        {"objectToScreenMatrix", GAME::Test::SSH_FLOAT4X4}, {"objectToWorldMatrix", GAME::Test::SSH_FLOAT4X3},
        {"regionToSceneOffset", GAME::Test::SSH_FLOAT3},    {"textureScale", GAME::Test::SSH_FLOAT2},
        {"terrainOffset", GAME::Test::SSH_FLOAT3},          {"opacityTexture", GAME::Test::SSH_DEVICE_TEXTURE}};
    std::vector<std::string> const groundStyles = {"depthStyle",
                                                   "alphaStyle",
                                                   "emissiveStyle",
                                                   "ambientLightStyle",
                                                   "dLightDiffuseStyle",
                                                   "dLightDiffuseAmbientStyle",
                                                   "dLightDiffuseAmbientBaseStyle"};
    // The five shaders share one list of parameters and styles, so an addition to either reaches
    // them all.
    for (char const* shader : {"/shaders/terrain/terrainlowquality.ssh", "/shaders/terrain/terrainmediumquality.ssh",
                               "/shaders/terrain/terrainhighquality.ssh", "/shaders/grass.ssh", "/shaders/clutter.ssh"})
        written = WriteSampleFile(folder + shader, SampleGroundShader(groundParameters, groundStyles)) && written;
    // The triangles share the edge from corner 1 to corner 2 and turn the same way round, so both
    // face the same side. The box is given a depth of 0.1 each way because the quad itself is
    // flat.
    written = WriteSampleFile(folder + "/" + SampleMeshName(),
                              GAME::Test::MeshFileWriter()
                                  .Vertices(GAME::Test::MeshFileLayout(true), quad)
                                  .Faces({{0, 1, 2}, {1, 3, 2}}, {body})
                                  .Bones({root})
                                  .Materials({{"shaders/walker.ssh", {}}})
                                  .BoundingBox(GAME::Vec3(0, 0, -0.1f), GAME::Vec3(1, 2, 0.1f))
                                  .Bytes()) &&
              written;
    GAME::Test::AnimationLayout walk;
    walk.frameRate = 10;
    GAME::Test::AnimationTrack track{"root", {}};
    // Five keys at x 0 to 4, one unit a frame. At 10 frames a second the bone moves one unit every
    // tenth of a second, with its scale kept at 1.
    for (int frame = 0; frame < 5; ++frame)
        track.keys.push_back({GAME::Vec3(static_cast<float>(frame), 0.0f, 0.0f), {}, {1.0f, 1.0f, 1.0f}, {}});
    walk.tracks = {track};
    written = WriteSampleFile(folder + "/" + SampleAnimationName(), GAME::Test::MakeAnimationFile(walk)) && written;

    // The sparks: a looping emitter, 400 particles a second living a
    // second, with a two-frame texture and the additive particle shader.
    GAME::EffectData sparks;
    // Created with new and handed over to sparks by pointer once it is set up; this function does
    // not delete it.
    auto* emitter = new GAME::EmitterData();
    GAME::Test::MakeStillEmitter(*emitter, 400.0f, 1.0f);
    emitter->SetLoop(true);
    // The same path, below the data folder, that the texture is written to a few lines further
    // down.
    emitter->SetTextureName("effects/spark.tex");
    emitter->SetShaderName(GAME::EmitterData::kAdditiveShader);
    sparks.AddEmitterData(emitter);
    written = WriteSampleFile(folder + "/" + SampleEffectName(), GAME::Test::EffectFileBytes(sparks)) && written;
    std::vector<uint8_t> const sparkFrame = GAME::Test::MakeDds(GAME::Test::DdsLayout());
    // The one picture is passed twice, which makes the two frames of the texture.
    written =
        WriteSampleFile(folder + "/effects/spark.tex", GAME::Test::MakeTex({sparkFrame, sparkFrame}, 0.0f)) && written;
    using GAME::Test::SSH_FLOAT;
    using GAME::Test::SSH_FLOAT4X4;
    written = WriteSampleFile(folder + "/shaders/particle/particleadditive.ssh",
                              GAME::Test::MakeEffectSsh({{"objectToWorldMatrix", SSH_FLOAT4X4},
                                                         {"invObjectToWorldMatrix", SSH_FLOAT4X4},
                                                         {"objectToScreenMatrix", SSH_FLOAT4X4},
                                                         {"orientVertically", SSH_FLOAT},
                                                         {"baseTexture", SSH_DEVICE_TEXTURE},
                                                         {"depthTexture", SSH_DEVICE_TEXTURE}},
                                                        {"emissiveStyle"}, 0)) &&
              written;

    // The script keeps ticks as a global, so the count outlives each call. It registers its
    // function by a string, so renaming SampleTick means changing the definition and the string
    // together, and the definition has to come first.
    written = WriteSampleFile(folder + "/" + SampleScriptName(), "-- Counts the frames it is called in.\n"
                                                                 "ticks = 0\n"
                                                                 "function SampleTick(id)\n"
                                                                 "    ticks = ticks + 1\n"
                                                                 "end\n"
                                                                 "Script.RegisterForUpdate(1, \"SampleTick\", 0)\n"
                                                                 "print(\"sample script registered SampleTick\")\n") &&
              written;

    // A short beep played flat and a hum that loops in the world, both mono.
    written =
        WriteSampleFile(folder + "/" + SampleSound2DName(), GAME::Test::WavFileBytes(44100, 1, 16, 44100 / 4, 0.3f)) &&
        written;
    // 22050 samples at 22050 a second make the hum one second long; the beep above, with a quarter
    // of its rate in samples, lasts 250 ms.
    written = WriteSampleFile(folder + "/" + SampleSound3DName(), GAME::Test::WavFileBytes(22050, 1, 8, 22050, 0.5f)) &&
              written;
    // The start area's ambient loop and its one music track.
    written = WriteSampleFile(folder + "/" + SampleWindName(),
                              GAME::Test::WavFileBytes(22050, 1, 16, 22050 * kSampleWindMs / 1000, 0.2f)) &&
              written;
    // Multiplying by the rate before dividing by 1000 keeps the whole-number division exact
    // enough: 250 ms would give 44100 * 250 / 1000 = 11025 samples, whereas 250 / 1000 taken first
    // would be 0.
    written = WriteSampleFile(folder + "/" + SampleValleyName(),
                              GAME::Test::WavFileBytes(44100, 1, 16, 44100 * kSampleValleyMs / 1000, 0.4f)) &&
              written;
    return written;
}
