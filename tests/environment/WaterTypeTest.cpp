/*
 * Checks a single water type: its defaults, its versioned binary block, the opacity and velocity
 * it calculates, and the effects, textures, shader and noise texture it holds. The block tests
 * build bytes with WaterTypeBlockWriter, read them through LoadBytes and compare whole types by
 * what Saved returns. The resource tests use a fixture that first writes a shader and a sky
 * texture as data files. There Prepare gives a type its names, LoadResources takes the resources,
 * and Uploads draws with the type and reads back the constants and textures that reached the
 * device.
 */
#include "environment/WaterType.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/IntVec3.h"
#include "core/ObjectManager.h"
#include "effects/NoiseTexture.h"
#include "resources/DatabaseArchive.h"
#include "scene/GraphicsNoiseGen.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "resources/BaseResourceManager.h"
#include "tests/graphics/GraphicsResourceFixture.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/NoiseTextureFixtures.h"
#include "tests/support/ObjectCleanup.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/SshWriter.h"
#include "tests/support/TerrainRecords.h"
#include "tests/support/WaterTypeBlockWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// Stands in for an equality operator: two types count as equal when they save to the same bytes.
// What isn't stored, such as the alpha of the colour, can't be compared this way.
std::vector<uint8_t> Saved(WaterType const& type)
{
    BinaryWriter writer(size_t{256});
    type.Save(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

// Loads the bytes; true only when they were read to the end.
bool LoadBytes(WaterType& type, std::vector<uint8_t> const& bytes, size_t length)
{
    // The reader is given only the first `length` bytes, which lets a test cut a block short
    // without copying it.
    BinaryReader reader(bytes.data(), length);
    return type.Load(reader) && reader.GetRemaining() == 0;
}
bool LoadBytes(WaterType& type, std::vector<uint8_t> const& bytes)
{
    return LoadBytes(type, bytes, bytes.size());
}

// A block of the version with every field away from its default.
WaterTypeBlock Unusual(uint32_t version)
{
    WaterTypeBlock block;
    block.version = version;
    // Read back by position: the first value is the opacity at minimum depth, the eighth the
    // reflectivity and the ninth the direction.
    block.values = {0.1f, 0.9f, 0.5f, 7.0f, 2.0f, 3.0f, 50.0f, 0.0f, 45.0f};
    block.textureScale = {8.0f, 4.0f};
    block.color = {0.25f, 0.5f, 0.75f};
    // Upper case and backslashes make normalising visible: this name is read back as
    // "swamp/green".
    block.typeName = "Swamp\\Green";
    block.skyTexture = "Level Art\\Sky.tex";
    block.shaderName = "Shaders\\Water\\Swamp.ssh";
    // The entry called "skyTexture" names another file than the field skyTexture above, so a test
    // can tell which of the two a version used.
    block.textures = {{"bumpMap", "Level Art\\Bump.tex"}, {"skyTexture", "level art/sky2.tex"}};
    block.noiseTextureName = "Records\\Noise.dbr";
    block.splashEffects = {"Records\\Wake.dbr", "records/object.dbr", "records/body.dbr"};
    block.splashTextures = {"Wake.TEX", "object.tex", "body.tex"};
    // Read back as PHYSICS_SURFACE_STONE from version 4 on, which is neither the default water nor
    // the lava that a shader name can give.
    block.surface = 5;
    return block;
}

class WaterTypeTest : public ::testing::Test
{
protected:
    // A fresh object manager makes the object counts of a test its own.
    void SetUp() override { ObjectManager::Destroy(); }
    void TearDown() override { DestroyEveryObject(); }

    RecordingEngine m_engine;
};

TEST_F(WaterTypeTest, DefaultsAndSetDefaultValuesKeepTheName)
{
    WaterType type("Lake");
    EXPECT_EQ(type.TypeName(), "Lake");
    EXPECT_EQ(type.MaxDepthOpacity(), 0.8f);
    EXPECT_EQ(type.MaxDepth(), 5.0f);
    EXPECT_EQ(type.Specularity(), 100.0f);
    EXPECT_EQ(type.TextureScale().x, 16.0f);
    EXPECT_EQ(type.ShaderName(), WaterType::kDefaultShaderName);
    EXPECT_EQ(type.NoiseTextureName(), WaterType::kDefaultNoiseTexture);
    EXPECT_EQ(type.BodySplashEffect(), WaterType::kDefaultSplashEffect);
    EXPECT_EQ(type.ObjectSplashTexture(), WaterType::kDefaultObjectTexture);
    EXPECT_EQ(type.GetPhysicsSurface(), PHYSICS_SURFACE_WATER);
    EXPECT_EQ(type.GetShader(), nullptr);

    // One change each to a number, a name, the surface and the texture list, so the reset has
    // something to undo in each kind of field.
    type.MaxDepth() = 2.0f;
    type.ShaderName() = "other.ssh";
    type.GetPhysicsSurface() = PHYSICS_SURFACE_LAVA;
    type.AddTexture("a", "a.tex");
    type.SetDefaultValues();
    EXPECT_EQ(type.TypeName(), "Lake");
    // The bytes cover the stored fields and the texture list together, so the added entry must be
    // gone as well.
    EXPECT_EQ(Saved(type), Saved(WaterType("Lake")));
}

TEST_F(WaterTypeTest, VersionOneTakesTheSkyTextureAndTheDefaults)
{
    WaterType type;
    ASSERT_TRUE(LoadBytes(type, WaterTypeBlockWriter::Bytes(Unusual(1))));
    EXPECT_EQ(type.TypeName(), "swamp/green");
    // The block names the swamp shader, yet a version 1 type ends up with the basic one.
    EXPECT_EQ(type.ShaderName(), "shaders/water/waterbasic.ssh");
    // The single entry is made from the block's sky texture field: the file is sky.tex, not the
    // sky2.tex of the block's list.
    ASSERT_EQ(type.GetNumTextures(), 1u);
    EXPECT_EQ(type.GetTextureName(0), "skyTexture");
    EXPECT_EQ(type.GetTextureFile(0), "level art/sky.tex");
    // The noise texture, the direction and the texture scale do come from a version 1 block,
    // unlike the splash names and the surface.
    EXPECT_EQ(type.NoiseTextureName(), "records/noise.dbr");
    EXPECT_EQ(type.WakeSplashEffect(), WaterType::kDefaultSplashEffect);
    EXPECT_EQ(type.BodySplashTexture(), WaterType::kDefaultBodyTexture);
    EXPECT_EQ(type.GetPhysicsSurface(), PHYSICS_SURFACE_WATER);
    EXPECT_EQ(type.Direction(), 45.0f);
    EXPECT_EQ(type.TextureScale().y, 4.0f);
}

// Older blocks are lava by their normalised shader name only.
TEST_F(WaterTypeTest, SurfaceOfOlderBlocksFollowsTheShader)
{
    struct Case
    {
        uint32_t version;
        char const* shader;
        PhysicsSurface surface;
    };
    // The whole path has to match: a trailing space or a missing "water" folder gives water. The
    // first row matches only once case and slashes are normalised.
    Case const cases[] = {
        {3, "SHADERS\\WATER\\LavaBasic.ssh", PHYSICS_SURFACE_LAVA},
        {2, "shaders/water/lavabasic.ssh", PHYSICS_SURFACE_LAVA},
        {3, "shaders/water/lavabasic.ssh ", PHYSICS_SURFACE_WATER},
        {3, "shaders/lavabasic.ssh", PHYSICS_SURFACE_WATER},
        {2, "shaders/water/waterbasic.ssh", PHYSICS_SURFACE_WATER},
        // The stored surface wins from version 4 on.
        {4, "shaders/water/lavabasic.ssh", PHYSICS_SURFACE_STONE},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.shader);
        // The stored surface stays at 5 for each row, so an older block that used it would come
        // out as stone.
        WaterTypeBlock block = Unusual(c.version);
        block.shaderName = c.shader;
        WaterType type;
        ASSERT_TRUE(LoadBytes(type, WaterTypeBlockWriter::Bytes(block)));
        EXPECT_EQ(type.GetPhysicsSurface(), c.surface);
    }
}

TEST_F(WaterTypeTest, SplashNamesFromVersionThreeNormalised)
{
    // Version 2 already brings its own shader name but still gets the default splash names;
    // version 3 is the first to bring both.
    WaterType older;
    ASSERT_TRUE(LoadBytes(older, WaterTypeBlockWriter::Bytes(Unusual(2))));
    EXPECT_EQ(older.WakeSplashEffect(), WaterType::kDefaultSplashEffect);
    EXPECT_EQ(older.WakeSplashTexture(), WaterType::kDefaultWakeTexture);
    EXPECT_EQ(older.ShaderName(), "shaders/water/swamp.ssh");

    WaterType newer;
    ASSERT_TRUE(LoadBytes(newer, WaterTypeBlockWriter::Bytes(Unusual(3))));
    EXPECT_EQ(newer.WakeSplashEffect(), "records/wake.dbr");
    EXPECT_EQ(newer.ObjectSplashEffect(), "records/object.dbr");
    EXPECT_EQ(newer.BodySplashEffect(), "records/body.dbr");
    EXPECT_EQ(newer.WakeSplashTexture(), "wake.tex");
    EXPECT_EQ(newer.BodySplashTexture(), "body.tex");
}

TEST_F(WaterTypeTest, VersionFourRoundTrip)
{
    WaterType type;
    ASSERT_TRUE(LoadBytes(type, WaterTypeBlockWriter::Bytes(Unusual(4))));
    EXPECT_EQ(type.MinDepthOpacity(), 0.1f);
    EXPECT_EQ(type.Reflectivity(), 0.0f);
    EXPECT_EQ(type.WaterColor().b, 0.75f);
    ASSERT_EQ(type.GetNumTextures(), 2u);
    // Entry names are kept as written, files normalised.
    EXPECT_EQ(type.GetTextureName(0), "bumpMap");
    EXPECT_EQ(type.GetTextureFile(0), "level art/bump.tex");
    EXPECT_EQ(type.GetPhysicsSurface(), PHYSICS_SURFACE_STONE);

    // The comparison starts from the saved bytes, not from the block's, because loading normalises
    // the names and the block's spelling is lost.
    std::vector<uint8_t> const saved = Saved(type);
    WaterType again;
    ASSERT_TRUE(LoadBytes(again, saved));
    EXPECT_EQ(Saved(again), saved);
    EXPECT_EQ(again.TypeName(), "swamp/green");

    // Entries are appended to those the reading type has.
    WaterType listed;
    // One entry of its own and two from the block make three, with the loaded ones behind in their
    // stored order.
    listed.AddTexture("first", "first.tex");
    ASSERT_TRUE(LoadBytes(listed, saved));
    ASSERT_EQ(listed.GetNumTextures(), 3u);
    EXPECT_EQ(listed.GetTextureName(0), "first");
    EXPECT_EQ(listed.GetTextureName(2), "skyTexture");
}

TEST_F(WaterTypeTest, AlphaIsNeverStored)
{
    WaterType written("pond");
    // The two types differ in alpha alone, so equal bytes mean that it isn't written.
    written.WaterColor() = Color(0.5f, 0.5f, 0.5f, 0.5f);
    std::vector<uint8_t> const saved = Saved(written);
    WaterType opaque("pond");
    opaque.WaterColor() = Color(0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(saved, Saved(opaque));

    // Loading leaves the alpha of the reading type alone: the default 1 stays 1, and the 0.25 set
    // below stays 0.25, while red, green and blue are replaced.
    WaterType fresh;
    ASSERT_TRUE(LoadBytes(fresh, saved));
    EXPECT_EQ(fresh.WaterColor().a, 1.0f);
    EXPECT_EQ(fresh.WaterColor().r, 0.5f);
    WaterType faint;
    faint.WaterColor().a = 0.25f;
    ASSERT_TRUE(LoadBytes(faint, saved));
    EXPECT_EQ(faint.WaterColor().a, 0.25f);
}

// Every prefix of a block is refused and leaves the reading type as it was.
TEST_F(WaterTypeTest, EveryCutIsRefused)
{
    // Name, depth and list are set to values that a partial load would overwrite or add to, so any
    // field touched before the refusal shows in the bytes.
    WaterType original("keep");
    original.MaxDepth() = 9.0f;
    original.AddTexture("kept", "kept.tex");
    std::vector<uint8_t> const before = Saved(original);
    for (uint32_t version : {1u, 3u, 4u}) {
        std::vector<uint8_t> const bytes = WaterTypeBlockWriter::Bytes(Unusual(version));
        // Runs from no bytes at all up to one byte short of the full block.
        for (size_t length = 0; length < bytes.size(); ++length) {
            // A new type for each length, so a change left by one cut can't be blamed on the next.
            WaterType type("keep");
            type.MaxDepth() = 9.0f;
            type.AddTexture("kept", "kept.tex");
            EXPECT_FALSE(LoadBytes(type, bytes, length)) << "version " << version << ", " << length << " bytes";
            EXPECT_EQ(Saved(type), before) << "version " << version << ", " << length << " bytes";
        }
        // The full block must load, otherwise the refusals above could come from a bad block and
        // not from the cut.
        WaterType whole;
        EXPECT_TRUE(LoadBytes(whole, bytes)) << "version " << version;
    }
}

TEST_F(WaterTypeTest, HostileCountsAndLengthsAreRefused)
{
    struct Case
    {
        char const* what;
        WaterTypeBlock block;
    };
    WaterTypeBlock countAll = Unusual(4);
    // Sets the count that is written without adding entries; the block still holds two.
    countAll.textureCount = 0xFFFFFFFFu;
    WaterTypeBlock countOneMore = Unusual(4);
    countOneMore.textureCount = 3;
    WaterTypeBlock longName = Unusual(4);
    // One character more than the reader's limit, the smallest length that has to be refused.
    longName.typeName.assign(BinaryReader::kMaxStringLength + 1, 'a');
    Case const cases[] = {
        {"count of every u32", countAll},
        {"one entry more than stored", countOneMore},
        {"a name longer than any string", longName},
    };
    for (Case const& c : cases) {
        WaterType type("keep");
        EXPECT_FALSE(LoadBytes(type, WaterTypeBlockWriter::Bytes(c.block))) << c.what;
        EXPECT_EQ(type.TypeName(), "keep") << c.what;
        // The texture list must stay empty even where two sound entries come before the missing
        // third, so entries are not added one by one while reading.
        EXPECT_EQ(type.GetNumTextures(), 0u) << c.what;
    }
}

TEST_F(WaterTypeTest, TextureListEdits)
{
    WaterType type;
    type.AddTexture("a", "a.tex");
    type.AddTexture("b", "b.tex");
    type.AddTexture("c", "c.tex");
    // Leaves "a" and "c", with "c" moved down to index 1.
    type.RemoveTexture(1);
    // An index past the end changes nothing, neither here nor in SetTexture(5) below, which
    // doesn't append an entry either.
    type.RemoveTexture(7);
    // Replaces both the name and the file of what was "c".
    type.SetTexture(1, "d", "d.tex");
    type.SetTexture(5, "e", "e.tex");
    ASSERT_EQ(type.GetNumTextures(), 2u);
    EXPECT_EQ(type.GetTextureName(0), "a");
    EXPECT_EQ(type.GetTextureFile(1), "d.tex");
    // Reading past the end gives an empty name and does not fail.
    EXPECT_EQ(type.GetTextureName(2), "");
    type.ClearTextures();
    EXPECT_EQ(type.GetNumTextures(), 0u);
}

TEST_F(WaterTypeTest, OpacityOverDepth)
{
    struct Case
    {
        float minDepth;
        float maxDepth;
        float depth;
        float opacity;
    };
    // Opacity 0.2 at the top, 0.6 at the bottom; a range below 1 counts as 1.
    Case const cases[] = {
        {0.0f, 4.0f, -1.0f, 0.2f}, {0.0f, 4.0f, 0.0f, 0.2f}, {0.0f, 4.0f, 2.0f, 0.4f}, {0.0f, 4.0f, 9.0f, 0.6f},
        {1.0f, 5.0f, 2.0f, 0.3f},  {0.0f, 0.5f, 0.5f, 0.4f}, {0.0f, 0.5f, 1.0f, 0.6f}, {2.0f, 1.0f, 2.5f, 0.4f},
    };
    for (Case const& c : cases) {
        WaterType type;
        type.MinDepthOpacity() = 0.2f;
        type.MaxDepthOpacity() = 0.6f;
        type.MinDepth() = c.minDepth;
        type.MaxDepth() = c.maxDepth;
        EXPECT_NEAR(type.CalculateOpacity(c.depth), c.opacity, 1e-6f)
            << c.minDepth << " to " << c.maxDepth << " at " << c.depth;
    }
}

TEST_F(WaterTypeTest, VelocityAlongTheDirection)
{
    WaterType type;
    type.ScrollSpeed() = 2.0f;
    // The direction is in degrees, with x as the cosine and y as the sine, both times the scroll
    // speed: 90 gives (0, 2) and 180 gives x = -2. The comparisons allow a small error because the
    // sine and cosine of such angles aren't exact in floats.
    type.Direction() = 90.0f;
    Vec2 const along = type.CalculateVelocity();
    EXPECT_NEAR(along.x, 0.0f, 1e-6f);
    EXPECT_NEAR(along.y, 2.0f, 1e-6f);
    type.Direction() = 180.0f;
    EXPECT_NEAR(type.CalculateVelocity().x, -2.0f, 1e-6f);
}

// Loads and copies hold one cached reference per splash effect until they
// go; assignments hold none.
TEST_F(WaterTypeTest, SplashEffectsAreHeldByLoadsAndCopies)
{
    TerrainRecords records;
    // Without a record of this name the default splash effect could not be created, and there
    // would be nothing to count.
    records.AddType(WaterType::kDefaultSplashEffect, {}).Install(m_engine);
    ObjectManager& objects = *ObjectManager::Get();
    // Pending objects are destroyed before counting, so an object whose last reference has just
    // gone isn't counted as live.
    auto live = [&objects] {
        objects.DestroyPendingObjects(ObjectManager::kDestroyAll);
        return objects.GetNumObjects();
    };
    std::vector<uint8_t> const bytes = WaterTypeBlockWriter::Bytes(WaterTypeBlock());
    {
        auto loaded = std::make_unique<WaterType>();
        ASSERT_TRUE(LoadBytes(*loaded, bytes));
        EXPECT_EQ(live(), 1u) << "one shared effect for the three kinds";
        // Loading again swaps the references rather than adding to them.
        ASSERT_TRUE(LoadBytes(*loaded, bytes));
        // The copy takes references of its own, which is why the effect outlives `loaded` below.
        auto copy = std::make_unique<WaterType>(*loaded);
        WaterType assigned;
        assigned = *loaded;
        loaded.reset();
        EXPECT_EQ(live(), 1u) << "the copy holds it";
        // `assigned` still exists at this point, so a count of 0 shows that the assignment took no
        // reference.
        copy.reset();
        EXPECT_EQ(live(), 0u) << "the assigned type holds nothing";
    }
    // The assigned type has now been destroyed as well, and it must not give back references it
    // never took.
    EXPECT_EQ(live(), 0u);
}

// A water shader with every parameter the types set, each float parameter in
// its own pixel register (its index), and the sky texture on disk.
class WaterTypeResourcesTest : public GraphicsResourceFixture
{
protected:
    static constexpr char const* kShader = "shaders/water/test.ssh";
    static constexpr char const* kSky = "level art/water/sky.dds";
    static constexpr char const* kCalmNoise = "records/level art/water/calm.dbr";
    // The order has to match the parameter list in SetUp, since a value here is used as the
    // register number. TEXTURE_OFFSET must stay last: Uploads takes its array size and its upper
    // limit from it.
    enum Register
    {
        SURFACE_PARAMS,
        WATER_COLOR,
        TEXTURE_SCALE,
        TEXTURE_DIRECTION,
        TEXTURE_SCROLL,
        DEPTH_PARAMS,
        TEXTURE_OFFSET,
    };

    void SetUp() override
    {
        GraphicsResourceFixture::SetUp();
        WriteDataFile(kShader, MakeEffectSsh({{"surfaceParams", SSH_FLOAT3, 1, false, 0},
                                              {"waterColor", SSH_FLOAT3, 1, false, 0},
                                              {"textureScale", SSH_FLOAT2, 1, false, 0},
                                              {"textureDirection", SSH_FLOAT2, 1, false, 0},
                                              {"textureScroll", SSH_FLOAT, 1, false, 0},
                                              {"depthParams", SSH_FLOAT4, 1, false, 0},
                                              {"textureOffset", SSH_FLOAT2, 1, false, 0},
                                              {"skyTexture", SSH_DEVICE_TEXTURE, 1, false, 0},
                                              {"bumpTexture", SSH_DEVICE_TEXTURE, 1, false, 0}},
                                             {"Default"}, 0));
        // The layout's contents don't matter to the tests; they only need a sky texture that can
        // be loaded.
        WriteDataFile(kSky, MakeDds(DdsLayout()));
        m_loader.PurgeAllResources();
    }
    void TearDown() override
    {
        // The registry goes first because its types hold noise textures of the generator and
        // objects that are destroyed after it.
        WaterTypeManager::Destroy();
        GraphicsNoiseGen::Destroy();
        DestroyEveryObject();
        // The archive is a member of this class and is destroyed before the inherited engine, so
        // the engine must not keep a pointer to it.
        m_engine.SetDatabaseArchive(nullptr);
        GraphicsResourceFixture::TearDown();
    }

    // The default noise texture's record in the engine's database.
    void InstallNoiseRecord()
    {
        ArzWriter writer(true);
        // Two records under different names let a test switch a type from one noise texture to the
        // other.
        AddNoiseTextureRecord(writer, WaterType::kDefaultNoiseTexture, {16, false});
        AddNoiseTextureRecord(writer, kCalmNoise, {8, false});
        m_bytes = writer.Build();
        ASSERT_TRUE(m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())));
        m_engine.SetDatabaseArchive(&m_database);
    }
    // The texture the first pass binds to "bumpTexture" (slot 1).
    void const* BoundBumpTexture(WaterType const& type)
    {
        // Called for its side effect of recording the bound textures; the registers it returns
        // aren't needed.
        Uploads(type, IntVec3());
        return m_boundBumpTexture;
    }

    static void Prepare(WaterType& type)
    {
        // Sets names only. Nothing is loaded until LoadResources, and on a new type the sky
        // texture becomes entry 0.
        type.ShaderName() = kShader;
        type.AddTexture("skyTexture", kSky);
    }

    uint32_t TextureReferences(GraphicsTexture const* texture) const
    {
        return m_graphics.GetTextureManager()->GetReferenceCount(texture);
    }

    // The pixel registers the shader's first pass uploads after the type
    // set its parameters for a region at `offset`.
    std::vector<std::vector<float>> Uploads(WaterType const& type, IntVec3 const& offset)
    {
        // A register that gets no upload stays an empty vector, so callers check the size before
        // they index into one.
        std::vector<std::vector<float>> registers(TEXTURE_OFFSET + 1);
        GraphicsShader2 const* shader = type.GetShader();
        // An ASSERT can't be used in a function that returns a value, hence the separate test for
        // null.
        EXPECT_NE(shader, nullptr);
        if (shader == nullptr)
            return registers;
        // LoadResources leaves the shader queued at the loader, so it has to be made ready before
        // a style can be looked up and begun.
        shader->EnsureAvailable();
        EXPECT_TRUE(shader->Begin(shader->FindStyleByName(Name::Create("Default"))));
        // The parameters are set between Begin and Render, so the pass draws with the values of
        // this type.
        type.SetShaderParams(offset);
        // Cleared just before rendering, so the log holds only what this draw uploads.
        m_control.ClearDrawLog(m_device);
        shader->Render("water");
        for (HeadlessConstantUpload const& upload : m_control.GetConstantUploads(m_device)) {
            // Keeps the pixel stage and the registers of the enum; the range check also guards the
            // index into the vector below.
            if (upload.stage != 1 || upload.registerIndex < 0 || upload.registerIndex > TEXTURE_OFFSET)
                continue;
            std::vector<float>& value = registers[static_cast<size_t>(upload.registerIndex)];
            value.assign(upload.wordCount, 0.0f);
            // The logged words are copied bit for bit as floats. If a register is uploaded twice,
            // the later values replace the earlier ones.
            std::memcpy(value.data(), upload.words, upload.wordCount * sizeof(float));
        }
        // Read before End, while the textures of the pass are still bound. Slot 0 is the sky
        // texture and slot 1 the bump texture, in the order the shader lists them.
        m_boundTexture = State().textures[0];
        m_boundBumpTexture = State().textures[1];
        shader->End();
        return registers;
    }

    // Both pointers describe the latest Uploads call and serve only for comparison.
    void const* m_boundTexture = nullptr;
    void const* m_boundBumpTexture = nullptr;
    // Holds the bytes the archive was loaded from. It is declared before the archive and so
    // destroyed after it.
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
};

TEST_F(WaterTypeResourcesTest, ResourcesAreTakenOnceAndGivenBack)
{
    auto type = std::make_unique<WaterType>("lake");
    Prepare(*type);
    type->LoadResources();
    ASSERT_NE(type->GetShader(), nullptr);
    GraphicsTexture const* sky = type->GetLoadedTexture(0);
    ASSERT_NE(sky, nullptr);
    EXPECT_TRUE(sky->GetIsReadyToUse()) << "listed textures are loaded at once";
    for (unsigned i = 0; i < WaterType::kNumSplashKinds; ++i)
        EXPECT_NE(type->GetSplashTexture(i), nullptr) << i;
    // The splash kinds run from 0 to 2, and an index past them gives null.
    EXPECT_EQ(type->GetSplashTexture(3), nullptr);
    // The shader and the three splash textures wait on the loader.
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH), 4u);
    EXPECT_EQ(TextureReferences(sky), 1u);

    // Four resources are now taken a second time in one way or another, yet the counts must stay
    // at 1: each load gives back the old reference.
    type->LoadResources();
    type->ReloadTextures();
    type->ReloadShader();
    EXPECT_EQ(type->GetLoadedTexture(0), sky);
    EXPECT_EQ(TextureReferences(sky), 1u) << "reloading gives back what it replaces";
    EXPECT_EQ(m_graphics.GetShaderManager()->GetReferenceCount(type->GetShader()), 1u);

    // Editing the list changes the loaded textures at the next reload only.
    type->ClearTextures();
    EXPECT_EQ(type->GetLoadedTexture(0), sky);
    type->ReloadTextures();
    EXPECT_EQ(type->GetLoadedTexture(0), nullptr);
    EXPECT_EQ(TextureReferences(sky), 0u);

    // After the reset the pointer is only a key for the count and must not be followed.
    GraphicsTexture const* wake = type->GetSplashTexture(0);
    type.reset();
    EXPECT_EQ(TextureReferences(wake), 0u);
}

TEST_F(WaterTypeResourcesTest, TheRegistryPublishesLoadedTypes)
{
    WaterType stored("river");
    Prepare(stored);
    // The registry loads the resources of its own copy before handing it out, so a caller can draw
    // with the result at once.
    WaterType const* added = WaterTypeManager::Get()->AddWaterType(stored);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(stored.GetShader(), nullptr) << "the given type stays as it was";
    ASSERT_NE(added->GetShader(), nullptr);
    EXPECT_NE(added->GetLoadedTexture(0), nullptr);
    WaterType const* created = WaterTypeManager::Get()->CreateWaterType("new");
    ASSERT_NE(created, nullptr);
    EXPECT_NE(created->GetShader(), nullptr);
}

TEST_F(WaterTypeResourcesTest, ShaderParametersOfTheType)
{
    WaterType type("lake");
    Prepare(type);
    type.Smoothness() = 3.0f;
    type.WaterColor() = Color(0.25f, 0.5f, 0.75f, 0.1f);
    type.TextureScale() = Vec2(16.0f, 8.0f);
    type.Direction() = 90.0f;
    type.ScrollSpeed() = 4.0f;
    type.MinDepth() = 1.0f;
    type.MaxDepthOpacity() = 0.5f;
    type.LoadResources();

    std::vector<std::vector<float>> const values = Uploads(type, IntVec3(-3, 7, 20));
    // Smoothness comes first and the default specularity of 100 second. The parameter has three
    // components, but a register is uploaded as four floats, the last being 0.
    EXPECT_EQ(values[SURFACE_PARAMS], (std::vector<float>{3.0f, 100.0f, 1.0f, 0.0f}));
    // The alpha of 0.1 isn't passed on; the fourth float is 0.
    EXPECT_EQ(values[WATER_COLOR], (std::vector<float>{0.25f, 0.5f, 0.75f, 0.0f}));
    // The shader gets the inverse of the scale: 1/16 = 0.0625 and 1/8 = 0.125.
    EXPECT_EQ(values[TEXTURE_SCALE], (std::vector<float>{0.0625f, 0.125f, 0.0f, 0.0f}));
    ASSERT_EQ(values[TEXTURE_DIRECTION].size(), 4u);
    EXPECT_NEAR(values[TEXTURE_DIRECTION][0], 0.0f, 1e-6f);
    EXPECT_NEAR(values[TEXTURE_DIRECTION][1], 1.0f, 1e-6f);
    ASSERT_FALSE(values[TEXTURE_SCROLL].empty());
    // The scroll speed is divided by the horizontal scale: 4 / 16 = 0.25.
    EXPECT_EQ(values[TEXTURE_SCROLL][0], 0.25f);
    EXPECT_EQ(values[DEPTH_PARAMS], (std::vector<float>{1.0f, 5.0f, 0.0f, 0.5f}));
    ASSERT_EQ(values[TEXTURE_OFFSET].size(), 4u);
    // -3 / 16 = -0.1875 along x, and 20 / 8 = 2.5 leaves 0.5 along z. The offset's y of 7 plays no
    // part.
    EXPECT_EQ(values[TEXTURE_OFFSET][0], -0.1875f);
    EXPECT_EQ(values[TEXTURE_OFFSET][1], 0.5f);
    ASSERT_NE(type.GetLoadedTexture(0), nullptr);
    EXPECT_EQ(m_boundTexture, type.GetLoadedTexture(0)->GetTexture()) << "the list's texture under its name";
}

// The texture continues across regions: each offset keeps its fraction of
// the scale, with its sign.
TEST_F(WaterTypeResourcesTest, TextureOffsetFractionsKeepTheirSign)
{
    WaterType type("lake");
    Prepare(type);
    type.LoadResources();
    struct Case
    {
        IntVec3 offset;
        float x;
        float z;
    };
    // At the default scale of 16, 35 / 16 = 2.1875 leaves 0.1875, and -1032 / 16 = -64.5 leaves
    // -0.5. Whole multiples such as 32 and -64 leave zero. These fractions are exact in binary, so
    // they can be compared without a tolerance.
    Case const cases[] = {
        {IntVec3(-3, 0, 0), -0.1875f, 0.0f},
        {IntVec3(35, 0, -35), 0.1875f, -0.1875f},
        {IntVec3(32, 0, -64), 0.0f, 0.0f},
        {IntVec3(-1024 - 8, 0, 8), -0.5f, 0.5f},
    };
    for (Case const& c : cases) {
        std::vector<float> const offset = Uploads(type, c.offset)[TEXTURE_OFFSET];
        ASSERT_EQ(offset.size(), 4u);
        EXPECT_EQ(offset[0], c.x) << c.offset.x;
        EXPECT_EQ(offset[1], c.z) << c.offset.z;
    }
}

TEST_F(WaterTypeResourcesTest, NoiseTextureIsTheBumpTexture)
{
    // The records have to be there before LoadResources, which looks the noise texture up by name.
    InstallNoiseRecord();
    auto type = std::make_unique<WaterType>("lake");
    Prepare(*type);
    type->LoadResources();
    NoiseTexture* noise = type->GetNoiseTexture();
    ASSERT_NE(noise, nullptr);
    ASSERT_NE(noise->GetTexture(), nullptr);
    EXPECT_EQ(GraphicsNoiseGen::Get()->GetReferenceCount(noise), 1);

    // Cleared by hand, so that the flag found set after the draw must come from the draw.
    noise->SetNeedsUpdate(false);
    EXPECT_EQ(BoundBumpTexture(*type), noise->GetTexture());
    EXPECT_TRUE(noise->GetNeedsUpdate()) << "drawn water asks for the next image";

    // Reloading swaps it for the one named now.
    type->NoiseTextureName() = kCalmNoise;
    type->ReloadNoise();
    // The type held the only reference, so the generator no longer lists the old texture. The
    // pointer is just compared here.
    EXPECT_EQ(GraphicsNoiseGen::Get()->FindEntry(noise), -1);
    noise = type->GetNoiseTexture();
    ASSERT_NE(noise, nullptr);
    EXPECT_STREQ(noise->GetObjectName(), kCalmNoise);
    EXPECT_EQ(GraphicsNoiseGen::Get()->GetReferenceCount(noise), 1);
    type.reset();
    EXPECT_EQ(GraphicsNoiseGen::Get()->FindEntry(noise), -1) << "the last reference went with the type";
}

TEST_F(WaterTypeResourcesTest, NoBumpTextureWithoutANoiseTexture)
{
    WaterType type("lake");
    Prepare(type);
    // No record of this name exists, so loading leaves the noise texture null and drawing still
    // has to work.
    type.NoiseTextureName() = "records/no such noise.dbr";
    type.LoadResources();
    EXPECT_EQ(type.GetNoiseTexture(), nullptr);
    EXPECT_EQ(BoundBumpTexture(type), nullptr);
    EXPECT_NE(m_boundTexture, nullptr) << "the rest is set as ever";
}

// The generator belongs to the main thread: a type loaded on another thread
// takes its noise texture when it is first drawn.
TEST_F(WaterTypeResourcesTest, NoiseOfATypeLoadedOffTheMainThreadWaitsForDrawing)
{
    InstallNoiseRecord();
    WaterType type("lake");
    Prepare(type);
    std::thread loading([&type] { type.LoadResources(); });
    // The join comes before the type is used again, so the two threads don't touch it at the same
    // time.
    loading.join();
    EXPECT_EQ(type.GetNoiseTexture(), nullptr);
    // Loading on the other thread must not even create the generator.
    EXPECT_FALSE(GraphicsNoiseGen::HasInstantiated());
    // Drawing on the main thread takes the missing noise texture and binds it in the same pass,
    // not one draw later.
    void const* bound = BoundBumpTexture(type);
    ASSERT_NE(type.GetNoiseTexture(), nullptr);
    EXPECT_EQ(bound, type.GetNoiseTexture()->GetTexture());
}

} // namespace
} // namespace GAME::Test
