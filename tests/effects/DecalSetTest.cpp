/*
 * Checks a fixed ring of decal records and the slots through which records of one type share that
 * type. The first fixture loads its decal types from an archive built in memory and drives the set
 * without a graphics engine, so the tests read ranks, fades, slots and draw order straight from
 * it. Update has to run before new decals show in the colours and the draw list. The second
 * fixture draws one set on a headless device and checks the vertices that arrive there.
 */
#include "effects/DecalSet.h"

#include "core/Name.h"
#include "core/ObjectManager.h"
#include "effects/DecalType.h"
#include "resources/DatabaseArchive.h"
#include "graphics/GraphicsShader2.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderablePass.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

// One type more than the set has slots for, so a test can offer a new type while every slot is
// taken.
constexpr unsigned kTypes = DecalSet::kMaxTypes + 1;

// The fixture loads each type once itself, so a reference count of 1 means the set does not hold
// the type and 2 means that it does.
class DecalSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ObjectManager::Destroy();
        GAME::Test::ArzWriter writer(true);
        for (unsigned i = 0; i < kTypes; ++i)
            writer.AddRecord(Record(i)).String("Class", {"DecalType"}).Float("width", {2.0f});
        m_bytes = writer.Build();
        m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size()));
        m_engine.SetDatabaseArchive(&m_database);
        for (unsigned i = 0; i < kTypes; ++i)
            m_types.push_back(DecalTypeMgr::Get().LoadDecalType(Record(i)));
        m_set = std::make_unique<DecalSet>(nullptr);
    }
    void TearDown() override
    {
        // The set goes before the counts are checked, since decals that a test left in it still
        // hold their types.
        m_set.reset();
        for (DecalType const* type : m_types) {
            EXPECT_EQ(DecalTypeMgr::Get().GetReferenceCount(type), 1u);
            DecalTypeMgr::Get().UnloadDecalType(type);
        }
        EXPECT_EQ(DecalTypeMgr::Get().GetNumTypes(), 0u);
        m_engine.SetDatabaseArchive(nullptr);
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
    }

    static std::string Record(unsigned i) { return "records/decals/type" + std::to_string(i) + ".dbr"; }
    static Coords At(float x) { return Coords::Translation(Vec3(x, 0.0f, 0.0f)); }

    // The decals stand at x = 0, 1, 2 and so on, from 0 again with each call. A failed ASSERT ends
    // this helper but not the test that called it.
    void Add(unsigned type, unsigned times = 1, uint32_t flags = 0)
    {
        for (unsigned i = 0; i < times; ++i)
            ASSERT_TRUE(m_set->AddDecal(m_types[type], At(static_cast<float>(i)), flags));
        ASSERT_TRUE(m_set->CheckInvariants());
    }
    unsigned Held(unsigned type) { return DecalTypeMgr::Get().GetReferenceCount(m_types[type]); }

    GAME::Test::RecordingEngine m_engine;
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
    std::vector<DecalType const*> m_types;
    std::unique_ptr<DecalSet> m_set;
};

TEST_F(DecalSetTest, RingReplacesTheOldestAndRanksAlphasByAge)
{
    EXPECT_FALSE(m_set->AddDecal(nullptr, At(0), 0));
    EXPECT_EQ(m_set->GetNumDecals(), 0u);

    Add(0, 3);
    m_set->Update(16);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(m_set->GetDecal(i).color >> 24, 253u + i);
    // The upper 16 bits of the caller's flags are kept and the lower 16 become 1: flags 0 read
    // back as 1, and 0xABCD1234 further down as 0xABCD0001.
    EXPECT_EQ(m_set->GetDecal(0).flags, 1u);

    // With the three above this fills the ring exactly, so the write index wraps to 0 and the next
    // decal lands on the oldest record.
    Add(0, DecalSet::kMaxDecals - 3);
    EXPECT_EQ(m_set->GetNumDecals(), DecalSet::kMaxDecals);
    EXPECT_EQ(m_set->GetWriteIndex(), 0u);
    ASSERT_TRUE(m_set->AddDecal(m_types[0], At(-7.0f), 0xABCD1234u));
    EXPECT_EQ(m_set->GetNumDecals(), DecalSet::kMaxDecals);
    EXPECT_EQ(m_set->GetWriteIndex(), 1u);
    EXPECT_EQ(m_set->GetDecal(0).origin.x, -7.0f);
    EXPECT_EQ(m_set->GetDecal(0).flags, 0xABCD0001u);
    EXPECT_EQ(m_set->GetSlot(0).referenceCount, DecalSet::kMaxDecals);
    EXPECT_TRUE(m_set->CheckInvariants());

    m_set->Update(16);
    // Alpha follows age, not the place in the ring: record 1 is now the oldest with alpha 0,
    // record 2 is next with 1, and the rewritten record 0 is the newest with 255.
    EXPECT_EQ(m_set->GetDecal(1).color, 0x00FFFFFFu);
    EXPECT_EQ(m_set->GetDecal(0).color, 0xFFFFFFFFu);
    EXPECT_EQ(m_set->GetDecal(2).color >> 24, 1u);
}

// The steps are elapsed times, not ages: 1000 of 4000 ms gives 0.25, 2000 more gives 0.75, another
// 1000 gives 1, and 5000 beyond that changes nothing. A decal added without the flag starts at 1.
TEST_F(DecalSetTest, FadeInGrowsOverFourSeconds)
{
    Add(0, 1, DecalSet::kFadeIn);
    Add(0, 1, 0);
    EXPECT_EQ(m_set->GetDecal(0).fade, 0.0f);
    EXPECT_EQ(m_set->GetDecal(1).fade, 1.0f);
    struct Step
    {
        int elapsed;
        float fade;
    };
    for (Step const step : {Step{1000, 0.25f}, Step{2000, 0.75f}, Step{1000, 1.0f}, Step{5000, 1.0f}}) {
        m_set->Update(step.elapsed);
        EXPECT_FLOAT_EQ(m_set->GetDecal(0).fade, step.fade);
        EXPECT_EQ(m_set->GetDecal(1).fade, 1.0f);
    }
}

TEST_F(DecalSetTest, TypesShareSlotsAndFreedSlotsAreReused)
{
    Add(0);
    Add(1);
    Add(0);
    EXPECT_EQ(m_set->GetNumUsedSlots(), 2u);
    EXPECT_EQ(m_set->GetSlot(0).type, m_types[0]);
    EXPECT_EQ(m_set->GetSlot(1).type, m_types[1]);
    EXPECT_EQ(Held(1), 2u);

    // Wrap round to the single record of type 1, then replace it.
    Add(0, DecalSet::kMaxDecals - 2);
    // Three records were in use and kMaxDecals - 2 were added, one more than the ring had left, so
    // record 0 was rewritten and record 1 is next.
    EXPECT_EQ(m_set->GetWriteIndex(), 1u);
    Add(2);
    EXPECT_EQ(m_set->GetSlot(1).type, m_types[2]);
    EXPECT_EQ(m_set->GetNumUsedSlots(), 2u);
    EXPECT_EQ(Held(1), 1u);
    EXPECT_EQ(Held(2), 2u);

    // The draw list groups by slot, in slot order.
    m_set->Update(0);
    // Slot 0 owns every record but record 1, so its run fills the first kMaxDecals - 1 entries and
    // slot 1 has the single entry after it.
    EXPECT_EQ(m_set->GetSlot(0).frameOffset, 0u);
    EXPECT_EQ(m_set->GetSlot(1).frameOffset, DecalSet::kMaxDecals - 1);
    EXPECT_EQ(m_set->GetSlot(1).frameCount, 1u);
    EXPECT_EQ(m_set->GetDrawListEntry(DecalSet::kMaxDecals - 1), &m_set->GetDecal(1));
    for (unsigned i = 0; i + 1 < DecalSet::kMaxDecals; ++i)
        EXPECT_EQ(m_set->GetDrawListEntry(i)->slot, &m_set->GetSlot(0));

    m_set->RemoveAllDecals();
    EXPECT_EQ(m_set->GetNumDecals(), 0u);
    EXPECT_EQ(m_set->GetNumUsedSlots(), 0u);
    EXPECT_EQ(Held(0), 1u);
    EXPECT_EQ(Held(2), 1u);
}

// One decal of each type fills the slots, then type 0 fills the rest of the ring, so slot 0 has 1
// + (kMaxDecals - kMaxTypes) records and slot 1 has one. A new type gets in when the record it
// replaces is the last of its slot.
TEST_F(DecalSetTest, WithEverySlotBusyANewTypeWaitsForAFreedSlot)
{
    for (unsigned t = 0; t < DecalSet::kMaxTypes; ++t)
        Add(t);
    Add(0, DecalSet::kMaxDecals - DecalSet::kMaxTypes);
    ASSERT_EQ(m_set->GetWriteIndex(), 0u);

    // The record it would replace shares slot 0 with others: refused, and
    // nothing changes.
    EXPECT_FALSE(m_set->AddDecal(m_types[DecalSet::kMaxTypes], At(0), 0));
    EXPECT_EQ(m_set->GetWriteIndex(), 0u);
    EXPECT_EQ(m_set->GetNumDecals(), DecalSet::kMaxDecals);
    EXPECT_EQ(m_set->GetSlot(0).referenceCount, DecalSet::kMaxDecals - DecalSet::kMaxTypes + 1);
    EXPECT_EQ(Held(DecalSet::kMaxTypes), 1u);
    EXPECT_TRUE(m_set->CheckInvariants());

    // Record 1 holds type 1's last reference: its slot is taken over.
    Add(0);
    // The decal added just before replaced record 0 with its own type, which needs no new slot,
    // and so moved the write index to record 1.
    Add(DecalSet::kMaxTypes);
    EXPECT_EQ(m_set->GetSlot(1).type, m_types[DecalSet::kMaxTypes]);
    EXPECT_EQ(m_set->GetSlot(1).referenceCount, 1u);
    EXPECT_EQ(Held(1), 1u);
    EXPECT_EQ(Held(DecalSet::kMaxTypes), 2u);
    EXPECT_EQ(m_set->GetNumUsedSlots(), DecalSet::kMaxTypes);
}

TEST_F(DecalSetTest, PassesAreTheUsedSlots)
{
    Name const style = Name::Create("normal");
    EXPECT_EQ(m_set->GetNumRenderPasses(style, RGI_UNKNOWN), 0);
    Add(0);
    Add(1);
    EXPECT_EQ(m_set->GetNumRenderPasses(style, RGI_UNKNOWN), 2);
    struct Case
    {
        int pass;
    };
    // No graphics engine: no shader or texture, sort order 0 for each pass
    // and for passes out of range.
    for (Case const c : {Case{0}, Case{1}, Case{2}, Case{-1}}) {
        EXPECT_EQ(m_set->GetShader2(c.pass, style), nullptr);
        EXPECT_EQ(m_set->GetTexture(c.pass, style), nullptr);
        EXPECT_EQ(m_set->GetRenderPassSortOrder(c.pass, style, 0, RGI_UNKNOWN), 0);
        // Addresses are compared: the style passed in comes back as the same object, so a caller
        // has to keep it alive while using the result.
        EXPECT_EQ(&m_set->GetShaderStyle(c.pass, style, RGI_UNKNOWN, nullptr), &style);
    }
}

} // namespace
} // namespace GAME

namespace GAME {
namespace {

// The set drawing on a headless device, its type's shader and texture from
// the canvas fixture's data folder.
class DecalSetDrawTest : public GAME::Test::CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        ObjectManager::Destroy();
        GAME::Test::ArzWriter writer(true);
        writer.AddRecord("records/decals/drawn.dbr")
            .String("Class", {"DecalType"})
            .Float("width", {2.0f})
            .Float("height", {4.0f})
            .String("texture", {"decal.tex"})
            .String("shader", {"shaders/basic.ssh"});
        m_bytes = writer.Build();
        m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size()));
        m_engine.SetDatabaseArchive(&m_database);
        m_type = DecalTypeMgr::Get().LoadDecalType("records/decals/drawn.dbr");
    }
    void TearDown() override
    {
        DecalTypeMgr::Get().UnloadDecalType(m_type);
        m_engine.SetDatabaseArchive(nullptr);
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
        CanvasFixture::TearDown();
    }

    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
    DecalType const* m_type = nullptr;
};

// Two decals of one type cost one draw: 2 quads make 4 triangles, 8 vertices and 12 indices. The
// type is 2 wide along x and 4 high along z.
TEST_F(DecalSetDrawTest, DrawsEachTypesQuadsInOneCall)
{
    ASSERT_NE(m_type, nullptr);
    ASSERT_NE(m_type->GetShader(), nullptr);
    ASSERT_NE(m_type->GetTexture(), nullptr);
    DecalSet set(nullptr);
    ASSERT_TRUE(
        set.AddDecal(m_type, Coords::Translation(Vec3(10, 0, 0)), DecalSet::kHalfWidth | DecalSet::kSecondHalf));
    ASSERT_TRUE(set.AddDecal(m_type, Coords::Translation(Vec3(20, 0, 0)), DecalSet::kFadeIn));
    // Half of the four-second fade, so the second quad is drawn 1 by 2 around x = 20 while the
    // first keeps its full 2 by 4.
    set.Update(2000);

    Name const style = Name::Create("normal");
    GraphicsShader2 const* shader = m_type->GetShader();
    shader->EnsureAvailable();
    RenderablePass pass;
    pass.renderable = &set;
    pass.style = style;
    GraphicsScene scene(nullptr);
    ASSERT_TRUE(shader->Begin(shader->FindStyleByName(style)));
    set.RenderPass(pass, style, *m_canvas, scene);
    shader->End();

    ASSERT_EQ(DrawCount(), 1u);
    HeadlessDrawRecord const draw = Draw(0);
    EXPECT_EQ(draw.primitiveCount, 4);
    EXPECT_EQ(draw.vertexCount, 8);
    ASSERT_EQ(draw.indexCount, 12u);
    ASSERT_EQ(draw.stride, 36u);
    struct Corner
    {
        // Counts fetched vertices, not stored ones: the draw record holds one vertex for each of
        // the 12 indices, so the second quad starts at 6.
        unsigned index;
        Vec3 position;
        float u;
        float v;
    };
    // Indices b+2, b+1, b, b, b+3, b+2; the first quad half-width from
    // u 0.5, the second at half size.
    Corner const corners[] = {
        {0, Vec3(11, 0, 2), 1.0f, 1.0f},    {2, Vec3(9, 0, -2), 0.5f, 0.0f},     {4, Vec3(9, 0, 2), 0.5f, 1.0f},
        {6, Vec3(20.5f, 0, 1), 1.0f, 1.0f}, {8, Vec3(19.5f, 0, -1), 0.0f, 0.0f},
    };
    for (Corner const& c : corners) {
        uint8_t const* vertex = draw.vertices + static_cast<size_t>(c.index) * draw.stride;
        // Takes the first 32 of the 36 bytes, with the position in 0 to 2 and the texture
        // coordinates in 6 and 7.
        float values[8];
        std::memcpy(values, vertex, sizeof(values));
        EXPECT_FLOAT_EQ(values[0], c.position.x) << c.index;
        EXPECT_FLOAT_EQ(values[1], c.position.y) << c.index;
        EXPECT_FLOAT_EQ(values[2], c.position.z) << c.index;
        EXPECT_FLOAT_EQ(values[6], c.u) << c.index;
        EXPECT_FLOAT_EQ(values[7], c.v) << c.index;
    }
}

} // namespace
} // namespace GAME
