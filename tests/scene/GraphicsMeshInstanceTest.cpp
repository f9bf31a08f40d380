/*
 * Checks mesh instances end to end: the textures and shaders they hold, fades and dissolves,
 * section opacity, boxes, animation and posing, picking, saved state and debug drawing. A test
 * writes small mesh, shader or animation data through the fixture, sets an instance up by name,
 * drives it with calls such as `Update` or `UpdatePose`, and compares the result with numbers
 * worked out by hand or with a second way of computing them. Reference checks rest on counts taken
 * in `SetUp`, so they show just what the test's instances added. Many steps depend on order: a
 * mesh is made available before calls that read it as it stands, and an animation is stopped
 * before it is unloaded.
 */
#include "scene/GraphicsMeshInstance.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Frustum.h"
#include "core/Intersection.h"
#include "core/Ray.h"
#include "core/ObjectManager.h"
#include "core/Singleton.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "network/NetPacketBuffer.h"
#include "resources/DatabaseArchive.h"
#include "scene/AnimChannel.h"
#include "scene/GraphicsAnim.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/AnimationFileWriter.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/MathExpect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

using Instance = GraphicsMeshInstance;

// A frustum of one plane: everything with x >= `x`.
Frustum BeyondX(float x)
{
    // The plane is given the normal (1, 0, 0) and the distance -x, so a point's signed distance is
    // its x coordinate minus the limit. `BeyondX(50)` gives -50 for the origin, which is outside,
    // and 50 for a point at x = 100, which is inside.
    Frustum frustum;
    frustum.AddPlane(Plane(Vec3(1, 0, 0), -x));
    return frustum;
}

// Adds to the mesh fixture a reference baseline per resource manager and a database archive for
// meshes that create entities. The archive is a member because the engine is handed its address
// and must be able to use it until `TearDown` takes it away.
class GraphicsMeshInstanceTest : public MeshFixture
{
protected:
    // Undoes the setup from the outside in: pending objects go first, then the object manager,
    // then the engine's link to the archive, and last the base fixture with its graphics engine.
    // The object manager is destroyed so that the next test starts with no objects from this one.
    void TearDown() override
    {
        ObjectManager* objects = ObjectManager::Get();
        objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
        // The engine holds the address of `m_archive`, a member of this fixture. Clearing it here
        // keeps the base teardown and later tests from reaching an archive that dies with the
        // fixture.
        m_engine.SetDatabaseArchive(nullptr);
        MeshFixture::TearDown();
    }

    void SetUp() override
    {
        // The base fixture must come up first, since the baseline below reads the managers of the
        // graphics engine it prepares.
        MeshFixture::SetUp();
        // Whatever is referenced now does not belong to an instance under test. `References`
        // subtracts this sum, so a result of 0 means that the instances gave back what they took.
        for (BaseResourceManager* manager : {Meshes(), Shaders(), Textures()})
            m_before[manager] = AllReferences(manager);
    }

    // The references a manager hands out, summed.
    static uint32_t AllReferences(BaseResourceManager* manager)
    {
        // A sum of counts rather than a number of resources: one mesh shared by two instances adds
        // 2. That is how the copy test can tell a second reference from a merely copied pointer.
        std::vector<ResourceReference> list;
        manager->AppendResourceList(list);
        uint32_t sum = 0;
        for (ResourceReference const& entry : list)
            sum += entry.referenceCount;
        return sum;
    }
    // Those beyond what the graphics engine itself holds.
    uint32_t References(BaseResourceManager* manager) { return AllReferences(manager) - m_before[manager]; }
    // The count of one resource, with no baseline taken off. The tests also ask about a pointer
    // whose last reference was just given up and expect 0 then.
    uint32_t Count(Resource const* resource, BaseResourceManager* manager) const
    {
        return manager->GetReferenceCount(resource);
    }

    // Three face sets over the quad in the sections "Wall", "NoTransparency"
    // and "FadeIn", one hit box in front of the origin and one named
    // "Visibility" far along x; no bones.
    std::vector<uint8_t> SectionedMesh() const
    {
        // The three sets share the quad's two triangles: sections 0 and 2 both draw face 0 and
        // section 1 draws face 1. Opacity and pass tests need three sections, not three separate
        // pieces of geometry.
        std::vector<MeshFileFaceSet> sets(3);
        for (uint32_t s = 0; s < 3; ++s) {
            sets[s].faceCount = 1;
            sets[s].firstFace = s == 1 ? 1 : 0;
            // An index into the section names below, which ties set 0 to "Wall", set 1 to
            // "NoTransparency" and set 2 to "FadeIn". Reordering the names changes what the
            // opacity test's indices mean.
            sets[s].section = s;
        }
        // One material serves the three face sets, so a pass resolves to the same material shader
        // whichever set it draws.
        return MeshFileWriter()
            .Vertices(MeshFileLayout(false), QuadVertices())
            .Faces(QuadFaces(), sets)
            .Materials({{"shaders/solid.ssh", {}}})
            .BoundingBox(Vec3(0, 0, 0), Vec3(1, 1, 1))
            .Sections({"Wall", "NoTransparency", "FadeIn"})
            .HitBoxes({{"Body", Vec3(1, 1, 1), Coords::Translation(Vec3(0, 0, 0)), -1},
                       {"Visibility", Vec3(1, 1, 1), Coords::Translation(Vec3(100, 0, 0)), -1}})
            .Bytes();
    }

    BaseResourceManager* Meshes() { return m_graphics.GetMeshManager(); }
    BaseResourceManager* Shaders() { return m_graphics.GetShaderManager(); }
    BaseResourceManager* Textures() { return m_graphics.GetTextureManager(); }

    // Declared before the archive loaded from it, so it is destroyed after it. The bytes therefore
    // stay in place for the archive's whole life.
    std::vector<uint8_t> m_database;
    DatabaseArchive m_archive;
    // Keyed by manager because meshes, shaders and textures have separate baselines. Asking
    // `References` about a manager that `SetUp` did not record would subtract a default of 0.
    std::map<BaseResourceManager*, uint32_t> m_before;
};

// Runs one script over the four texture lists through pointers to members, so that base, bump,
// specular and glow are held to the same rules for growing, replacing, emptying and clearing. The
// part after the loop covers the base texture that applies to all materials.
TEST_F(GraphicsMeshInstanceTest, PerMaterialTextureListsGrowWithEmptyEntries)
{
    using Setter = void (Instance::*)(char const*, unsigned);
    using Getter = GraphicsTexture const* (Instance::*)(unsigned) const;
    using Namer = std::string (Instance::*)(unsigned) const;
    using Sizer = unsigned (Instance::*)() const;
    using Clearer = void (Instance::*)();
    // One texture list, described by its member functions. The pointer types above fix the
    // signatures, so the forms taking a material index are the ones called in the loop.
    struct Kind
    {
        char const* name;
        Setter set;
        Getter get;
        Namer nameOf;
        Sizer size;
        Clearer clear;
    };
    Kind const kinds[] = {
        {"base", &Instance::SetBaseTexture, &Instance::GetBaseTexture, &Instance::GetBaseTextureName,
         &Instance::GetBaseTexturesSize, &Instance::ClearBaseTextures},
        {"bump", &Instance::SetBumpTexture, &Instance::GetBumpTexture, &Instance::GetBumpTextureName,
         &Instance::GetBumpTexturesSize, &Instance::ClearBumpTextures},
        {"specular", &Instance::SetSpecTexture, &Instance::GetSpecTexture, &Instance::GetSpecTextureName,
         &Instance::GetSpecTexturesSize, &Instance::ClearSpecTextures},
        {"glow", &Instance::SetGlowTexture, &Instance::GetGlowTexture, &Instance::GetGlowTextureName,
         &Instance::GetGlowTexturesSize, &Instance::ClearGlowTextures},
    };
    for (Kind const& kind : kinds) {
        // Names the list in a failure message, since the four rounds fail on the same source
        // lines.
        SCOPED_TRACE(kind.name);
        // A new instance per kind, so the count of 0 expected at the end of a round cannot be
        // upset by another list's textures.
        Instance instance;
        (instance.*kind.set)("a.tex", 5);
        // Setting index 5 in an empty list must make room for 0 to 5, hence 6 entries. Only the
        // last one holds a texture; the five before it exist but are empty.
        ASSERT_EQ((instance.*kind.size)(), 6u);
        for (unsigned n = 0; n < 5; ++n) {
            EXPECT_EQ((instance.*kind.get)(n), nullptr);
            EXPECT_EQ((instance.*kind.nameOf)(n), "");
        }
        // Kept so that the count of "a.tex" can still be asked for after the list has let go of
        // it.
        GraphicsTexture const* texture = (instance.*kind.get)(5);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ((instance.*kind.nameOf)(5), "a.tex");
        // Index 6 is one past the end and 99 far past it. Both must answer as an empty entry does,
        // with null or an empty name, because callers may ask for a material that has no entry.
        EXPECT_EQ((instance.*kind.get)(6), nullptr);
        EXPECT_EQ((instance.*kind.nameOf)(99), "");
        EXPECT_EQ(Count(texture, Textures()), 1u);

        // Replacing an entry gives its reference back; so does clearing.
        (instance.*kind.set)("b.tex", 5);
        EXPECT_EQ(Count(texture, Textures()), 0u);
        (instance.*kind.set)(nullptr, 2);
        // Setting null at index 2 empties an entry that was already empty and must not change the
        // list's length: it stays 6, with "b.tex" still at 5.
        EXPECT_EQ((instance.*kind.size)(), 6u);
        (instance.*kind.clear)();
        EXPECT_EQ((instance.*kind.size)(), 0u);
        EXPECT_EQ(References(Textures()), 0u);
    }

    // The all-materials override stays when the lists are cleared.
    Instance instance;
    // Without an index the texture applies to all materials and is kept apart from the list. The
    // next line puts another texture in the list, so clearing has something to remove while this
    // one must stay.
    instance.SetBaseTexture("all.tex");
    instance.SetBaseTexture("one.tex", 0);
    instance.ClearBaseTextures();
    EXPECT_EQ(instance.GetBaseTextureName(), "all.tex");
    instance.SetBaseTexture(nullptr);
    EXPECT_EQ(instance.GetBaseTexture(), nullptr);
    EXPECT_EQ(instance.GetBaseTextureName(), "");
    EXPECT_EQ(References(Textures()), 0u);
}

// Follows the four shader slots of an instance through setting, replacing and removing. A replaced
// shader must drop to no references, and a slot that is set holds exactly one.
TEST_F(GraphicsMeshInstanceTest, ShaderSettersKeepOneReferenceEach)
{
    Instance instance;
    instance.SetDbrShader("shaders/first.ssh");
    GraphicsShader2 const* first = instance.GetDbrShader();
    ASSERT_NE(first, nullptr);
    instance.SetDbrShader("shaders/second.ssh");
    GraphicsShader2 const* second = instance.GetDbrShader();
    // The first shader's count falls to 0 as soon as the second takes its slot. The pointer was
    // saved beforehand because the instance no longer gives it out.
    EXPECT_EQ(Count(first, Shaders()), 0u);
    EXPECT_EQ(Count(second, Shaders()), 1u);
    EXPECT_EQ(instance.GetDbrShaderName(), "shaders/second.ssh");
    // The record shader is queued on the loader at once.
    EXPECT_TRUE(second->GetInLoadingQueue());
    // Its own name again: nothing but a fresh reference.
    instance.SetDbrShader(instance.GetDbrShaderName());
    EXPECT_EQ(instance.GetDbrShaderName(), "shaders/second.ssh");
    // A total of 1 shows that setting the same name again took one reference and gave one back.
    // Without the release the total would be 2.
    EXPECT_EQ(References(Shaders()), 1u);

    GraphicsShader2 const* editor = instance.SetOverrideShader("shaders/editor.ssh");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(instance.GetOverrideShader(), editor);
    // Another shader's removal leaves it; its own or any (null) removes it.
    instance.UnloadOverrideShader(second);
    // The editor shader survives because the pointer passed in is a different one. A caller can
    // thus withdraw its own override without disturbing one set by somebody else since.
    EXPECT_EQ(instance.GetOverrideShader(), editor);
    instance.UnloadOverrideShader(editor);
    EXPECT_EQ(instance.GetOverrideShader(), nullptr);
    instance.SetOverrideShader("shaders/editor.ssh");
    instance.UnloadOverrideShader(nullptr);
    EXPECT_EQ(instance.GetOverrideShader(), nullptr);

    // The setter returns the shader it installed, and null when given null. The second call
    // therefore both empties the slot and reports that it is empty.
    EXPECT_NE(instance.SetDbrOverrideShader("shaders/record.ssh"), nullptr);
    EXPECT_EQ(instance.SetDbrOverrideShader(nullptr), nullptr);
    EXPECT_EQ(instance.GetDbrOverrideShader(), nullptr);
    instance.SetTransparentDbrShader("shaders/glass.ssh");
    // The two left are the record shader "second.ssh" and the transparent "glass.ssh". The
    // override and record override slots were emptied above and must count for nothing.
    EXPECT_EQ(References(Shaders()), 2u);
}

// Fills each kind of slot once, so the totals can be predicted, then copies the instance and
// destroys both. A reference that is forgotten, shared or released twice shows up as a wrong total
// for meshes, shaders, textures or created objects.
TEST_F(GraphicsMeshInstanceTest, CopiesTakeTheirOwnReferencesAndDestructionGivesEveryOneBack)
{
    // The record gives the mesh's `CreateEntity` text something to create. The archive must be
    // attached to the engine before the mesh is first updated, since that is when the entity is
    // made.
    ArzWriter writer(true);
    writer.AddRecord("records/smoke.dbr").String("Class", {"Entity"});
    m_database = writer.Build();
    ASSERT_TRUE(m_archive.Load(m_database.data(), static_cast<uint32_t>(m_database.size())));
    m_engine.SetDatabaseArchive(&m_archive);
    WriteData("meshes/bare.msh", MeshFileWriter()
                                     .BoundingBox(Vec3(-1, -1, -1), Vec3(1, 1, 1))
                                     .Text("CreateEntity { entity = \"records/smoke.dbr\" attach = \"top\" }")
                                     .Bytes());
    // Taken before an instance exists, so the differences computed from it count just the objects
    // that the mesh brings into being.
    ObjectManager* objects = ObjectManager::Get();
    unsigned const objectsBefore = objects->GetNumObjects();
    // Destroys pending objects before counting. An object that has been given up may still be
    // waiting for its destruction, and would otherwise be counted as held.
    auto cachedObjects = [&] {
        objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
        return objects->GetNumObjects() - objectsBefore;
    };
    {
        // The block's end destroys the copy and then the original, so the checks after it see the
        // counts with neither left.
        Instance instance;
        // Capitals and a backslash, though the mesh was written as "meshes/bare.msh". The entity
        // that appears after the first update shows that this spelling reaches the same mesh.
        instance.SetMesh("Meshes\\Bare.msh");
        ASSERT_NE(instance.GetMesh(), nullptr);
        instance.GetMesh()->EnsureAvailable();
        instance.SetDbrShader("shaders/record.ssh");
        instance.SetTransparentDbrShader("shaders/glass.ssh");
        instance.SetDbrOverrideShader("shaders/recordoverride.ssh");
        instance.SetOverrideShader("shaders/override.ssh");
        instance.SetBaseTexture("base.tex");
        // Index 1 leaves an empty entry at 0, which lets the copy be checked for a gap as well as
        // for a texture.
        instance.SetBumpTexture("bump.tex", 1);
        instance.SetSpecTexture("specular.tex");
        instance.SetGlowTexture("glow.tex", 0);
        // A length of 1 second with a 10 ms update below leaves the dissolve in progress, so its
        // texture is still held when the references are counted and the copy is made.
        instance.BeginDissolve(255, 0, 0, 1.0f, "dissolve.tex", false);
        EXPECT_EQ(cachedObjects(), 0u) << "the mesh's objects are cached by the first update";
        Vec3 motion;
        // The first update with a loaded mesh creates the mesh's entity and also chooses the
        // dissolve shader, which adds the fifth shader reference counted below.
        instance.Update(10, motion, false);
        EXPECT_EQ(cachedObjects(), 1u);
        ASSERT_NE(instance.GetDissolveShader(), nullptr);
        EXPECT_EQ(instance.GetDissolveShader()->GetFileNameString(), "shaders/standarddissolvestatic.ssh");
        EXPECT_EQ(References(Meshes()), 1u);
        // Record, transparent, record override and override shader, plus the dissolve shader
        // chosen by the update. The 5 textures are base, bump, specular, glow and dissolve.
        EXPECT_EQ(References(Shaders()), 5u);
        EXPECT_EQ(References(Textures()), 5u);

        // The copy doubles what it shares: meshes go from 1 to 2 and textures from 5 to 10.
        // Shaders go from 5 to just 9, the dissolve shader being the one left out.
        Instance copy(instance);
        EXPECT_EQ(copy.GetMesh(), instance.GetMesh());
        EXPECT_EQ(References(Meshes()), 2u);
        // Not the dissolve shader: the copy chooses its own.
        EXPECT_EQ(References(Shaders()), 9u);
        EXPECT_EQ(References(Textures()), 10u);
        EXPECT_EQ(copy.GetBumpTexturesSize(), 2u);
        EXPECT_EQ(copy.GetBumpTexture(0), nullptr);
        EXPECT_EQ(copy.GetBumpTextureName(1), "bump.tex");
        EXPECT_EQ(copy.GetDissolve().texture, instance.GetDissolve().texture);
        EXPECT_EQ(copy.GetDbrShaderName(), "") << "the name is not copied";
        EXPECT_EQ(copy.GetDissolveShader(), nullptr);
        EXPECT_EQ(cachedObjects(), 1u) << "a copy caches nothing of its own";
    }
    // Reached with both instances gone. A total above 0 would mean a reference kept; since the
    // counts are unsigned, one release too many would show as a huge number.
    EXPECT_EQ(References(Meshes()), 0u);
    EXPECT_EQ(References(Shaders()), 0u);
    EXPECT_EQ(References(Textures()), 0u);
    EXPECT_EQ(cachedObjects(), 0u);

    // A mesh replaced before its first update took nothing and gives back
    // nothing.
    Instance instance;
    instance.SetMesh("meshes/bare.msh");
    // The cast picks the overload taking a mesh. A bare `nullptr` would fit the overload taking a
    // name just as well and would not compile.
    instance.SetMesh(static_cast<GraphicsMesh const*>(nullptr));
    EXPECT_EQ(cachedObjects(), 0u);
    EXPECT_EQ(References(Meshes()), 0u);
}

// Traces a fade out and a fade in, 100 ms at a time. The value moves by elapsed time over period,
// and the end is noticed by the update after the one that crossed the limit, so the value may
// briefly lie outside 0 to 1.
TEST_F(GraphicsMeshInstanceTest, FadesStepByTheirPeriod)
{
    Instance instance;
    // Half a second is a period of 500 ms, so an update of 100 ms takes off 100 / 500 = 0.2,
    // starting from 1.
    instance.BeginFade(0, 0, 0, 0.5f);
    EXPECT_TRUE(instance.GetIsDissolving());
    Vec3 motion;
    float const expected[] = {0.8f, 0.6f, 0.4f, 0.2f};
    for (float value : expected) {
        instance.Update(100, motion, false);
        EXPECT_NEAR(instance.GetFade().value, value, 1e-6f);
        EXPECT_FALSE(instance.GetIsFaded());
    }
    instance.Update(100, motion, false);
    // After five steps the exact value would be 0, but rounding leaves a tiny positive rest. The
    // fade is therefore not over, and the next step carries it down to about -0.2.
    EXPECT_GT(instance.GetFade().value, 0.0f) << "single-precision steps leave a little";
    EXPECT_LT(instance.GetFade().value, 1e-6f);
    instance.Update(100, motion, false);
    EXPECT_NEAR(instance.GetFade().value, -0.2f, 1e-6f);
    EXPECT_FALSE(instance.GetIsFaded());
    instance.Update(100, motion, false);
    // This update finds the value below 0, sets it to exactly 0 and marks the fade as finished.
    // Code waiting for the end must ask `GetIsFaded`, not compare the value with 0.
    EXPECT_TRUE(instance.GetIsFaded());
    EXPECT_EQ(instance.GetFade().value, 0.0f);
    EXPECT_FALSE(instance.GetIsDissolving());

    instance.BeginUnFade(0, 0, 0, 0.25f);
    EXPECT_FALSE(instance.GetIsFaded());
    EXPECT_TRUE(instance.GetIsUnDissolving());
    // With 250 ms a step is 100 / 250 = 0.4, so three updates go from 0 through 0.4 and 0.8 to
    // 1.2. As with fading out, the overshoot is removed by the following update, which sets
    // exactly 1.
    for (int i = 0; i < 3; ++i)
        instance.Update(100, motion, false);
    EXPECT_NEAR(instance.GetFade().value, 1.2f, 1e-6f);
    instance.Update(100, motion, false);
    EXPECT_EQ(instance.GetFade().value, 1.0f);
    EXPECT_FALSE(instance.GetIsUnDissolving());
}

// A length below one millisecond has no whole-number period, and a period of 0 could not be
// divided by. The period is expected to be raised to 1, so that even the shortest effect advances
// and ends.
TEST_F(GraphicsMeshInstanceTest, FadesAndDissolvesShorterThanAMillisecondStillFinish)
{
    Instance instance;
    Vec3 motion;
    instance.BeginFade(0, 0, 0, 0.0005f);
    instance.BeginDissolve(0, 0, 0, 0.0005f, "", false);
    EXPECT_EQ(instance.GetFade().period, 1);
    EXPECT_EQ(instance.GetDissolve().period, 1);
    // One millisecond completes both, but they report it differently: the dissolve counts as done
    // in this same update, whereas the fade has the value 0 and is marked as finished by the next
    // one.
    instance.Update(1, motion, false);
    EXPECT_TRUE(instance.GetIsDissolved());
    EXPECT_EQ(instance.GetDissolveParam(), 1.0f);
    EXPECT_EQ(instance.GetFade().value, 0.0f);
    instance.Update(1, motion, false);
    EXPECT_TRUE(instance.GetIsFaded());

    // Negative and non-finite lengths take a millisecond too.
    for (float seconds : {-3.0f, std::nanf(""), 1e30f}) {
        // 1e30 seconds is finite but far too long for an integer count of milliseconds. For the
        // three odd lengths the test asks for a period of at least 1, so that the division in an
        // update cannot give infinity or NaN.
        instance.BeginUnDissolve(0, 0, 0, seconds, "", false);
        EXPECT_GE(instance.GetDissolve().period, 1);
        // The huge length gets an update of 0 ms, which must leave the parameter finite too. The
        // negative length and NaN get 1 ms.
        instance.Update(std::isfinite(seconds) && seconds > 0 ? 0 : 1, motion, false);
        EXPECT_TRUE(std::isfinite(instance.GetDissolveParam()));
    }
}

// A dissolve may put its shader in the override slot, which others use as well. The test separates
// the two owners: the dissolve clears the slot at its end if it filled it, and leaves an override
// set by somebody else alone.
TEST_F(GraphicsMeshInstanceTest, ADissolveRemovesOnlyTheShaderItInstalled)
{
    WriteShader("shaders/solid.ssh", {});
    WriteData("meshes/sections.msh", SectionedMesh());
    Vec3 motion;

    // With the mesh loaded, the dissolve's own shader comes and goes.
    Instance loaded;
    loaded.SetMesh("meshes/sections.msh");
    loaded.GetMesh()->EnsureAvailable();
    // No time passes, but with the mesh loaded this update picks the dissolve shader.
    // `BeginDissolve` can then install it straight away.
    loaded.Update(0, motion, false);
    ASSERT_NE(loaded.GetDissolveShader(), nullptr);
    // The color is given in bytes and kept as fractions, so 128 becomes 128 / 255, about 0.502.
    // The final `true` asks for the shader to be placed in the override slot.
    loaded.BeginDissolve(255, 128, 0, 0.2f, "fx/edge.tex", true);
    ASSERT_NE(loaded.GetOverrideShader(), nullptr);
    EXPECT_EQ(loaded.GetOverrideShader()->GetFileNameString(), "shaders/standarddissolvestatic.ssh");
    EXPECT_NEAR(loaded.GetDissolve().color.g, 128.0f / 255.0f, 1e-5f);
    EXPECT_TRUE(loaded.GetIsDissolving());
    loaded.Update(100, motion, false);
    // 100 ms of a 200 ms dissolve is a parameter of 0.5. The second 100 ms completes it, and the
    // override slot must be empty again in that same update.
    EXPECT_FLOAT_EQ(loaded.GetDissolveParam(), 0.5f);
    loaded.Update(100, motion, false);
    EXPECT_TRUE(loaded.GetIsDissolved());
    EXPECT_EQ(loaded.GetOverrideShader(), nullptr);

    // Begun before the mesh is there, it installs nothing; the override set
    // meanwhile is someone else's and outlives the dissolve.
    Instance early;
    early.BeginDissolve(0, 0, 0, 0.1f, "fx/edge.tex", true);
    EXPECT_EQ(early.GetOverrideShader(), nullptr);
    // Set while the dissolve is running, so the slot is filled when the dissolve ends. Clearing it
    // without checking its owner would lose this shader.
    GraphicsShader2 const* editor = early.SetOverrideShader("shaders/editor.ssh");
    early.Update(100, motion, false);
    EXPECT_TRUE(early.GetIsDissolved());
    EXPECT_EQ(early.GetOverrideShader(), editor);
    // Runs the parameter the other way, from 1 back to 0, and must leave the foreign override in
    // place just as the dissolve did.
    early.BeginUnDissolve(0, 0, 0, 0.1f, "fx/edge.tex", true);
    EXPECT_FALSE(early.GetIsDissolved());
    early.Update(100, motion, false);
    EXPECT_EQ(early.GetDissolveParam(), 0.0f);
    EXPECT_EQ(early.GetOverrideShader(), editor);
}

// Takes section opacities down while a hit box is in the frustum and up again when none is.
// `SetTransparency` decides which sections are marked, and `UpdateSectionOpacities` then moves the
// values by the elapsed time.
TEST_F(GraphicsMeshInstanceTest, SectionsFadeTowardTheViewer)
{
    WriteShader("shaders/solid.ssh", {});
    WriteData("meshes/sections.msh", SectionedMesh());
    Instance instance;
    instance.SetMesh("meshes/sections.msh");
    instance.GetMesh()->EnsureAvailable();
    // These limits lie far outside both hit boxes at x = 0 and x = 100, so one frustum holds the
    // whole mesh and the other none of it.
    Frustum const everything = BeyondX(-1000.0f);
    Frustum const nothing = BeyondX(1000.0f);
    // The "Body" box is near the origin; only the "Visibility" box is far
    // along x, and it does not count.
    Frustum const farAlong = BeyondX(50.0f);

    // Before the sections are sized, a "FadeIn" section shows opacity 0.
    EXPECT_EQ(instance.GetNumSections(), 0u);
    // A section starts at opacity 1, and "FadeIn" shows 1 minus its opacity, hence 0. The answer
    // must be right although no opacity has been stored yet.
    EXPECT_EQ(instance.GetOpacity(2, Name::Create("any")), 0.0f);
    EXPECT_EQ(instance.GetOpacity(0, Name::Create("any")), 1.0f);

    for (Frustum const* missed : {&nothing, &farAlong}) {
        instance.SetTransparency(*missed, nullptr, Color(), true);
        EXPECT_EQ(instance.GetNumSections(), 0u) << "no hit box hides the viewer: nothing sized, nothing marked";
    }

    instance.SetTransparency(everything, nullptr, Color(), true);
    ASSERT_EQ(instance.GetNumSections(), 3u);
    // 100 ms at 0.004 per millisecond takes off 0.4, so a marked section goes from 1 to 0.6.
    // "NoTransparency" is never marked here and stays at 1.
    instance.UpdateSectionOpacities(100, 0.0f);
    EXPECT_FLOAT_EQ(instance.GetSectionOpacity(0), 0.6f);
    EXPECT_EQ(instance.GetSectionOpacity(1), 1.0f) << "NoTransparency";
    EXPECT_FLOAT_EQ(instance.GetSectionOpacity(2), 0.6f);
    EXPECT_FLOAT_EQ(instance.GetOpacity(2, Name::Create("any")), 0.4f) << "FadeIn shows the opposite";
    EXPECT_TRUE(instance.IsTransparent());

    // Out of view: back toward opaque by elapsed x 0.004, snapping to 1 from
    // 0.75 on.
    instance.SetTransparency(nothing, nullptr, Color(), true);
    instance.UpdateSectionOpacities(10, 0.0f);
    // 0.6 + 10 x 0.004 = 0.64, which is below the limit for snapping. The 30 ms that follow would
    // give 0.76, so the section jumps to 1.
    EXPECT_FLOAT_EQ(instance.GetSectionOpacity(0), 0.64f);
    instance.UpdateSectionOpacities(30, 0.0f);
    EXPECT_EQ(instance.GetSectionOpacity(0), 1.0f);
    EXPECT_EQ(instance.GetSectionOpacity(2), 1.0f);
    EXPECT_FALSE(instance.IsTransparent());

    // A minimum above the cap: a marked section goes to 0.75 and no higher.
    for (int i = 0; i < 3; ++i) {
        // Two opposite cases in one loop. The first round starts from 1, where 10 ms alone would
        // reach just 0.96, so the 0.75 comes from the cap. Later rounds start from 0.75 and would
        // sink to 0.71, but the minimum holds them at 0.75.
        instance.SetTransparency(everything, nullptr, Color(), false);
        instance.UpdateSectionOpacities(10, 0.9f);
        EXPECT_EQ(instance.GetSectionOpacity(0), 0.75f);
        EXPECT_EQ(instance.GetSectionOpacity(1), 1.0f);
    }

    // Setting a value directly works even on "NoTransparency", whose name matters just for the
    // marking. Index 3 is one past the last section and must be ignored without making the list
    // longer.
    instance.SetSectionOpacity(0.5f, 1);
    instance.SetSectionOpacity(0.5f, 3);
    EXPECT_EQ(instance.GetSectionOpacity(1), 0.5f);
    EXPECT_EQ(instance.GetNumSections(), 3u);
}

// Checks the object-space box and the two boxes derived from it, in its three sources: assumed
// extents while there is no mesh, the mesh's own box, and posed hit boxes when the mesh has bones.
TEST_F(GraphicsMeshInstanceTest, BoundingBoxesFollowScaleAndPlacement)
{
    Instance instance;
    // Without a mesh the box is a cube about the origin with this half size. Scaled by (1, 2, 3),
    // its half size becomes (2, 4, 6).
    instance.SetUnloadedBoundingBoxExtents(2.0f);
    instance.SetScale(Vec3(1, 2, 3));
    EXPECT_EQ(instance.GetObjectSpaceBoundingBox(), ABBox(Vec3(), Vec3(2, 4, 6)));
    // A quarter turn about y: x and z swap in the region box.
    Coords placement = Coords::Rotation(Vec3(0, 1, 0), 1.5707964f);
    placement.origin = Vec3(10, 0, 0);
    instance.SetObjectToRegionCoords(placement);
    EXPECT_TRUE(Near(instance.GetRegionSpaceABBox().center, Vec3(10, 0, 0)));
    // The half size (2, 4, 6) turns into (6, 4, 2). The oriented box checked further down keeps
    // (2, 4, 6), since its axes turn along with the instance.
    EXPECT_TRUE(Near(instance.GetRegionSpaceABBox().half, Vec3(6, 4, 2), 1e-5f));
    // Compares addresses: the box for rendering passes is the region box itself, so it cannot fall
    // out of step with it.
    EXPECT_EQ(&instance.GetRenderPassBoundingBox(), &instance.GetRegionSpaceABBox());
    EXPECT_EQ(instance.GetRegionSpaceOBBox().half, Vec3(2, 4, 6));

    // A loaded mesh without bones gives its own box, scaled.
    WriteData("meshes/box.msh", MeshFileWriter().BoundingBox(Vec3(0, 0, 0), Vec3(2, 2, 2)).Bytes());
    instance.SetMesh("meshes/box.msh");
    instance.UpdateBoundingBox(true);
    // The file's box runs from 0 to 2, so its center and half size are both (1, 1, 1). The scale,
    // still (1, 2, 3), multiplies both.
    EXPECT_EQ(instance.GetObjectSpaceBoundingBox(), ABBox(Vec3(1, 2, 3), Vec3(1, 2, 3)));
    EXPECT_TRUE(Near(instance.GetRegionSpaceOBBox().center, placement.TransformPoint(Vec3(1, 2, 3))));

    // With bones and hit boxes, the box holds the posed hit boxes.
    MeshFileBone root;
    root.name = "root";
    // An eighth of a turn about z, with the box's center moved to y = 5. A box that is neither
    // centered nor aligned shows whether its frame is applied fully.
    Coords turned = Coords::Rotation(Vec3(0, 0, 1), 0.7853982f);
    turned.origin = Vec3(0, 5, 0);
    WriteData("meshes/boned.msh",
              MeshFileWriter()
                  .Bones({root})
                  .HitBoxes({{"a", Vec3(1, 1, 1), Coords::Identity(), -1}, {"b", Vec3(1, 2, 1), turned, -1}})
                  .Bytes());
    Instance boned;
    boned.SetMesh("meshes/boned.msh");
    boned.UpdateBoundingBox(true);
    // The turned box has half sizes 1 and 2 in the xy plane. At 45 degrees its reach along x and
    // along y is (1 + 2) x cos 45, about 2.121. The upper y limit is thus about 7.121, while the
    // lower limits of -1 come from box "a".
    float const reach = std::sqrt(0.5f) * 3.0f;
    EXPECT_TRUE(Near(boned.GetObjectSpaceBoundingBox().GetMin(), Vec3(-reach, -1, -1), 1e-5f));
    EXPECT_TRUE(Near(boned.GetObjectSpaceBoundingBox().GetMax(), Vec3(reach, 5 + reach, 1), 1e-5f));
}

// Plays one slide along x on an instance without a mesh and on one with a mesh. The same travel
// must stay in the pose in the first case and come out as a velocity in the second.
TEST_F(GraphicsMeshInstanceTest, UpdatePlaysTheChannelAndScalesTheRootMotion)
{
    AnimationLayout layout;
    layout.frameRate = 10;
    AnimationTrack root{"root", {}};
    // Keys at x = 0, 1 and 2 with 10 frames per second: one unit per 100 ms, a speed of 10 units
    // per second.
    for (int i = 0; i < 3; ++i)
        root.keys.push_back({Vec3(static_cast<float>(i), 0, 0), Quat(), Vec3(1, 1, 1), Quat()});
    layout.tracks = {root};
    // `MakeAnimationFile` returns a string while `WriteData` takes bytes, so a lambda called on
    // the spot converts one to the other.
    WriteData("anims/slide.anm", [&] {
        std::string const text = MakeAnimationFile(layout);
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    auto const* anim = static_cast<GraphicsAnim const*>(m_graphics.LoadAnimation("anims/slide.anm"));
    ASSERT_NE(anim, nullptr);

    Instance instance;
    EXPECT_EQ(instance.GetNumAnimChannels(), 1);
    // There is one channel, so index 1 is just past the end and -1 just before the start. Both
    // must give null.
    EXPECT_EQ(instance.GetAnimChannel(1), nullptr);
    EXPECT_EQ(instance.GetAnimChannel(-1), nullptr);
    ASSERT_NE(instance.GetAnimChannel(0), nullptr);
    EXPECT_FALSE(instance.GetIsPlayingAnimation());
    EXPECT_TRUE(instance.IsAnimationValid());
    // Starts at a value that is not zero, so the check after the update shows that `Update` writes
    // the motion even when nothing plays.
    Vec3 motion(7, 7, 7);
    instance.Update(100, motion, false);
    EXPECT_EQ(motion, Vec3());

    instance.GetAnimChannel(0)->PlayAnimation(anim, true, 1.0f, 0);
    EXPECT_TRUE(instance.GetIsPlayingAnimation());
    EXPECT_FALSE(instance.IsAnimationValid()) << "playing, but nothing posed yet";
    instance.SetScale(Vec3(2, 2, 2));
    instance.Update(100, motion, false);
    EXPECT_TRUE(instance.IsAnimationValid());
    // Without a mesh there is no root-motion bone: the pose keeps its travel
    // and the velocity is that of the (absent) root, zero.
    EXPECT_EQ(motion, Vec3());
    // After 100 ms the root is at the second key, x = 1. The instance's scale of 2 does not change
    // the pose.
    EXPECT_TRUE(Near(instance.GetSkeletalPose().GetBone(Name::Create("root")).translation, Vec3(1, 0, 0)));
    instance.GetAnimChannel(0)->StopAnimation();

    // With a mesh, its first root bone carries the root motion: the velocity
    // turns by the bone's bind frame and grows with the scale.
    MeshFileBone bone;
    bone.name = "root";
    // A quarter turn about y takes +x to -z, which makes it visible whether the velocity was
    // turned by the bind frame.
    bone.local = Coords::Rotation(Vec3(0, 1, 0), 1.5707964f);
    WriteData("meshes/rig.msh", MeshFileWriter().Bones({bone}).Bytes());
    Instance rigged;
    rigged.SetMesh("meshes/rig.msh");
    rigged.GetMesh()->EnsureAvailable();
    rigged.SetScale(Vec3(2, 2, 2));
    rigged.GetAnimChannel(0)->PlayAnimation(anim, true, 1.0f, 0);
    rigged.Update(100, motion, false);
    // 10 units per second along x, turned to -z by the bind frame and doubled by the scale, gives
    // (0, 0, -20). The travel is then gone from the bone's translation, or the movement would be
    // applied twice.
    EXPECT_TRUE(Near(motion, Vec3(0, 0, -20), 1e-4f));
    EXPECT_TRUE(Near(rigged.GetSkeletalPose().GetBone(Name::Create("root")).translation, Vec3()));
    rigged.GetAnimChannel(0)->StopAnimation();
    // Gives back the reference taken by `LoadAnimation`. Both channels were stopped before this,
    // so neither is still playing the animation when it is unloaded.
    m_graphics.GetAnimationManager()->UnloadResource(anim);
}

// Covers the questions a renderer asks an instance: how many passes a style needs, which shader
// and texture a pass uses, and whether a light's shadow applies. Shader slots are filled from the
// weakest to the strongest, so each step shows one slot overruling those before it.
TEST_F(GraphicsMeshInstanceTest, PassesAndTheirShaders)
{
    WriteShader("shaders/solid.ssh", {});
    WriteData("meshes/sections.msh", SectionedMesh());
    Instance instance;
    Name const any = Name::Create("dLightDiffuseStyle");
    EXPECT_EQ(instance.GetNumRenderPasses(any, RGI_DIRECTX11), 0) << "no mesh";
    EXPECT_EQ(instance.GetShader2(0, any), nullptr);
    // With no mesh there is no pass 0, and -1 is the answer for a pass without a sort order.
    EXPECT_EQ(instance.GetRenderPassSortOrder(0, any, 0, RGI_DIRECTX11), -1);
    instance.SetMesh("meshes/sections.msh");

    struct Case
    {
        char const* style;
        bool boneTransparencies;
        bool outlined;
        int passes;
    };
    // The mesh has three face sets, so one round is 3 passes. Bone transparencies double the depth
    // style to 6 and leave shadow and fog at 3. Outline and stencil need the outlined flag, and
    // without it give 0.
    Case const cases[] = {
        {"depthStyle", false, false, 3}, {"depthStyle", true, false, 6},   {"shadow", true, false, 3},
        {"fogStyle", true, false, 3},    {"outlineStyle", true, false, 0}, {"stencilStyle", false, false, 0},
        {"outlineStyle", true, true, 6}, {"stencilStyle", false, true, 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.style << c.boneTransparencies << c.outlined);
        // A list with one value is enough to count as having bone transparencies; an empty list
        // turns them off.
        instance.SetBoneTransparancies(c.boneTransparencies ? std::vector<float>{0.5f} : std::vector<float>{});
        instance.SetOutlined(c.outlined);
        EXPECT_EQ(instance.GetNumRenderPasses(Name::Create(c.style), RGI_DIRECTX11), c.passes);
    }
    // Switched off again so the shader checks below start from the plain state.
    instance.SetBoneTransparancies({});

    // Materials, then the record shader, then the override shaders.
    GraphicsShader2 const* material = instance.GetMesh()->GetMaterial(0).shader;
    ASSERT_NE(material, nullptr);
    // Pass 4 lies beyond the three face sets but must still find a material, because a style can
    // ask for 6 passes.
    EXPECT_EQ(instance.GetShader2(4, any), material);
    instance.SetDbrShader("shaders/record.ssh");
    EXPECT_EQ(instance.GetShader2(0, any), instance.GetDbrShader());
    // Disabling hides the record shader without removing it: the material's shader shows through,
    // and enabling it again needs no new `SetDbrShader`.
    instance.DisableDbrShader(true);
    EXPECT_EQ(instance.GetShader2(0, any), material);
    instance.DisableDbrShader(false);
    instance.SetDbrOverrideShader("shaders/recordoverride.ssh");
    EXPECT_EQ(instance.GetShader2(0, any), instance.GetDbrOverrideShader());
    instance.SetOverrideShader("shaders/override.ssh");
    EXPECT_EQ(instance.GetShader2(0, any), instance.GetOverrideShader());

    EXPECT_TRUE(instance.GetCastsShadows(0));
    // Just light 5 is left out. Light 6 and the value 0 still get shadows, until
    // `SetCastsShadows(false)` overrules them.
    instance.SetIgnoreLightShadows(5);
    EXPECT_FALSE(instance.GetCastsShadows(5));
    EXPECT_TRUE(instance.GetCastsShadows(6));
    EXPECT_TRUE(instance.GetCastsShadows(0));
    instance.SetCastsShadows(false);
    EXPECT_FALSE(instance.GetCastsShadows(0));
    instance.SetLightGroup(9);
    EXPECT_EQ(instance.GetLightGroup(), 9u);

    instance.SetBaseTexture("fx/base.tex");
    EXPECT_EQ(instance.GetTexture(0, any), instance.GetBaseTexture());
}

// Establishes what a pose frame means: a bone's change relative to its bind frame. Bind frames
// given in object space must come back as identity, and a posed bone must give the matrices that
// the mesh computes itself.
TEST_F(GraphicsMeshInstanceTest, PoseBuildsSkinningMatricesAndTakesObjectSpaceFrames)
{
    MeshFileBone root;
    root.name = "root";
    root.firstChild = 1;
    root.childCount = 1;
    // Both bones are turned and moved in their bind frames. With plain identity frames, a wrong
    // order of multiplication or a forgotten inverse would go unnoticed.
    root.local = Coords::Rotation(Vec3(0, 1, 0), 0.5f);
    root.local.origin = Vec3(0, 1, 0);
    MeshFileBone arm;
    arm.name = "arm";
    arm.local = Coords::Rotation(Vec3(1, 0, 0), -0.3f);
    arm.local.origin = Vec3(0, 0, 2);
    WriteData("meshes/rig.msh", MeshFileWriter().Bones({root, arm}).Bytes());

    // A mesh without bones gets no skinning matrices.
    WriteData("meshes/plain.msh", PlainMeshBytes(QuadVertices(), QuadFaces()));
    Instance plain;
    plain.SetMesh("meshes/plain.msh");
    plain.UpdatePose(nullptr, true);
    EXPECT_EQ(plain.GetSkinningMatrices(), nullptr);

    Instance instance;
    instance.SetMesh("meshes/rig.msh");
    // Makes the skinning matrices available without an explicit `UpdatePose`, which is why the
    // next line can ask for them.
    instance.PrepareForRendering();
    ASSERT_NE(instance.GetSkinningMatrices(), nullptr);

    // Object-space frames equal to the bind frames give identity pose frames.
    Name const rootName = Name::Create("root");
    Name const armName = Name::Create("arm");
    SkeletalPose objectPose;
    objectPose.SetBoneCoords(rootName, root.local);
    // The arm's object-space frame is its parent's frame times its own local frame. Passing just
    // `arm.local` would describe a different place and would not give identity.
    objectPose.SetBoneCoords(armName, root.local * arm.local);
    instance.SetPoseFromObjectSpace(objectPose);
    EXPECT_TRUE(Near(instance.GetSkeletalPose().GetBoneCoords(rootName), Coords::Identity(), 1e-4f));
    EXPECT_TRUE(Near(instance.GetSkeletalPose().GetBoneCoords(armName), Coords::Identity(), 1e-4f));

    // Posed, the matrices are the mesh's skinning matrices for the pose.
    SkeletalPose turned;
    turned.SetBoneCoords(armName, Coords::Rotation(Vec3(0, 0, 1), 0.7f));
    instance.SetSkeletalPose(turned);
    instance.UpdatePose(nullptr, true);
    // `GetAbsCoords` writes one frame per bone through a bare pointer, so the array must already
    // have the mesh's two entries.
    std::vector<Coords> expected(2);
    instance.GetMesh()->GetAbsCoords(turned, expected.data());
    for (size_t b = 0; b < expected.size(); ++b)
        EXPECT_EQ(instance.GetSkinningMatrices()[b], expected[b]) << b;
}

// Sends a ray along +x from x = -5 at hit boxes, once for the nearest hit and once for a blocked
// view. The two use different boxes: picking hits "Body", while line of sight asks for "BlockLOS".
TEST_F(GraphicsMeshInstanceTest, PickingAndLineOfSight)
{
    WriteShader("shaders/solid.ssh", {});
    WriteData("meshes/sections.msh", SectionedMesh());
    WriteData("meshes/wall.msh", MeshFileWriter()
                                     .BoundingBox(Vec3(-1, -1, -1), Vec3(1, 1, 1))
                                     .HitBoxes({{"BlockLOS", Vec3(1, 1, 1), Coords::Translation(Vec3(0, 0, 0)), -1},
                                                {"Other", Vec3(1, 1, 1), Coords::Translation(Vec3(-3, 0, 0)), -1}})
                                     .Bytes());
    Instance none;
    Intersection hit;
    Ray const along(Vec3(-5, 0, 0), Vec3(1, 0, 0));
    // With no mesh the intersection keeps its starting distance of infinity, which stands for no
    // hit, and the view is clear.
    none.GetIntersection(along, hit, PHYSICS_SURFACE_GRASS);
    EXPECT_EQ(hit.distance, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(none.CheckLOS(along, 100.0f));

    Instance instance;
    instance.SetMesh("meshes/sections.msh");
    struct Case
    {
        PhysicsSurface surface;
        float scale;
        float distance;
    };
    float const inf = std::numeric_limits<float>::infinity();
    // The "Body" box has half size 1, so its near face is at x = -1, a distance of 4. At scale 2
    // the face moves to x = -2 and the distance falls to 3. The first two surfaces give no hit at
    // all.
    Case const cases[] = {
        {PHYSICS_SURFACE_UNWALKABLE, 1, inf},
        {PhysicsSurface(8), 1, inf},
        {PHYSICS_SURFACE_GRASS, 1, 4},
        {PHYSICS_SURFACE_STONE, 2, 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "surface " << c.surface << " scale " << c.scale);
        instance.SetScale(Vec3(c.scale, c.scale, c.scale));
        // A new result per case, so a hit from an earlier round cannot pass for this one's.
        Intersection result;
        instance.GetIntersection(along, result, c.surface);
        EXPECT_EQ(result.distance, c.distance);
        if (std::isfinite(c.distance)) {
            // Hit boxes carry no surface of their own, and 100 is what a hit on one reports,
            // whatever surface was passed in.
            EXPECT_EQ(result.surface, 100u);
            EXPECT_TRUE(Near(result.point, Vec3(-5 + c.distance, 0, 0)));
        }
    }
    EXPECT_TRUE(instance.CheckLOS(along, 1000.0f)) << "no hit box is named BlockLOS";

    Instance wall;
    wall.SetMesh("meshes/wall.msh");
    // "BlockLOS" begins at distance 4, between the two lengths tried. "Other" begins at x = -4, a
    // distance of 1, and would block both rays if it counted.
    EXPECT_TRUE(wall.CheckLOS(along, 3.5f)) << "only the BlockLOS box counts";
    EXPECT_FALSE(wall.CheckLOS(along, 4.5f));
    EXPECT_FALSE(wall.CheckLOS(Ray(Vec3(0, 0, 0), Vec3(0, 1, 0)), 0.01f)) << "starting inside blocks";
}

// Sends a pose and a box through both stored forms, the saved state and the replication packet,
// and compares exactly. It then offers shortened records, which must be refused without changing
// the instance that reads them.
TEST_F(GraphicsMeshInstanceTest, SavedStateAndReplicationRoundTripAndRefuseShortRecords)
{
    Instance empty;
    BinaryWriter emptyWriter(0);
    empty.SaveState(emptyWriter);
    // The size without bones: 8 bytes plus the 24 that a record with one bone has too. The bone in
    // the saved record below adds 20.
    EXPECT_EQ(emptyWriter.GetLength(), 32u);

    WriteData("meshes/box.msh", MeshFileWriter().BoundingBox(Vec3(-1, 0, -2), Vec3(3, 1, 2)).Bytes());
    Instance source;
    source.SetMesh("meshes/box.msh");
    source.UpdateBoundingBox(true);
    // Packing rounds a rotation to the values it can represent. Packing and unpacking once
    // beforehand gives a rotation that survives the trip unchanged, so the comparisons can ask for
    // equality.
    Quat const onGrid = SkeletalPose::UnpackQuaternion(SkeletalPose::PackQuaternion(Quat(0.1f, 0.7f, -0.2f, 0.6f)));
    SkeletalPose::AffineParts parts;
    parts.translation = Vec3(0.5f, -1.25f, 3);
    parts.rotation = onGrid;
    // The short saved form keeps neither scale nor stretch.
    parts.stretchRotation = Quat(0, 0, 0, 0);
    // Brings `parts.coords` up to date with the fields set above. It has to be called again after
    // a change to them, because `expectSame` compares these cached frames.
    SkeletalPose::CacheCoords(parts);
    Name const bone = Name::Create("spine");
    source.GetSkeletalPose().SetBone(bone, parts);

    auto expectSame = [&](Instance& read, SkeletalPose::AffineParts const& parts) {
        EXPECT_EQ(read.GetSkeletalPose().GetBone(bone).translation, parts.translation);
        EXPECT_EQ(read.GetSkeletalPose().GetBone(bone).rotation, parts.rotation);
        EXPECT_EQ(read.GetSkeletalPose().GetBoneCoords(bone), parts.coords);
        EXPECT_EQ(read.GetObjectSpaceBoundingBox(), source.GetObjectSpaceBoundingBox());
        EXPECT_TRUE(read.GetBoxRestored());
        // The box was stored with the source's scale already in it. Setting a scale on the
        // restored instance must therefore leave the box as it is, which the restored flag makes
        // possible.
        read.SetScale(Vec3(2, 2, 2));
        EXPECT_EQ(read.GetObjectSpaceBoundingBox(), source.GetObjectSpaceBoundingBox()) << "not scaled again";
    };

    BinaryWriter writer(0);
    source.SaveState(writer);
    ASSERT_EQ(writer.GetLength(), 8u + 20u + 24u);
    {
        // A separate instance per form, so nothing restored here can help the replication check
        // pass.
        Instance restored;
        BinaryReader reader(writer.GetBuffer(), writer.GetLength());
        ASSERT_TRUE(restored.RestoreState(reader));
        expectSame(restored, parts);
    }
    // The replicated form keeps the stretch, so it too goes on the grid.
    parts.stretchRotation = SkeletalPose::UnpackQuaternion(SkeletalPose::PackQuaternion(Quat()));
    SkeletalPose::CacheCoords(parts);
    source.GetSkeletalPose().SetBone(bone, parts);
    NetPacketOutBuffer out;
    source.WriteReplicationData(out);
    std::vector<uint8_t> const packet = out.GetPayload();
    // 4 bytes at the start instead of 8, and 36 for the bone instead of 20, since this form also
    // carries scale and stretch. The other 24 are the same as in the saved form.
    ASSERT_EQ(packet.size(), 4u + 36u + 24u);
    {
        Instance replicated;
        NetPacketInBuffer in(packet.data(), packet.size());
        ASSERT_TRUE(replicated.ReadReplicationData(in));
        // Nothing may be left over: data following this record in a packet would otherwise be read
        // from the wrong place.
        EXPECT_EQ(in.GetRemaining(), 0u);
        expectSame(replicated, parts);
    }

    // Records cut anywhere are refused; the reader keeps its pose and box.
    std::vector<uint8_t> const saved(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    for (std::vector<uint8_t> const* record : {&saved, &packet}) {
        // An empty record, one cut near its start, one short by 24 bytes and one short by a single
        // byte. The last two have a complete start, so they show that nothing is taken over before
        // the whole record has been read.
        for (size_t length : {size_t(0), size_t(5), record->size() - 24, record->size() - 1}) {
            SCOPED_TRACE(testing::Message() << (record == &saved ? "saved " : "replicated ") << length);
            // The cut record gets its own block, so the bytes missing from it do not happen to
            // follow in memory, where reading too far would find the right values.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[length + 1]);
            std::memcpy(exact.get(), record->data(), length);
            Instance kept;
            // Gives the instance a known box that differs from the recorded one, so a partly
            // restored box would be noticed.
            kept.SetUnloadedBoundingBoxExtents(5);
            kept.UpdateBoundingBox(true);
            ABBox const before = kept.GetObjectSpaceBoundingBox();
            bool ok = true;
            if (record == &saved) {
                BinaryReader reader(exact.get(), length);
                ok = kept.RestoreState(reader);
            } else {
                NetPacketInBuffer in(exact.get(), length);
                ok = kept.ReadReplicationData(in);
            }
            EXPECT_FALSE(ok);
            EXPECT_TRUE(kept.GetSkeletalPose().IsEmpty());
            EXPECT_EQ(kept.GetObjectSpaceBoundingBox(), before);
            EXPECT_FALSE(kept.GetBoxRestored());
        }
    }
}

// Shoots straight down from y = 50000 at a mesh that has both a collision mesh and a hit box. The
// distance shows which one answered: 50000 for the floor at y = 0, but 49989 for the top of the
// box at y = 11.
TEST_F(GraphicsMeshInstanceTest, CollisionMeshAnswersPickingAtAnyDistance)
{
    // Two unit squares on y = 0 (surface 5) and a hit box high above them in
    // the ray's way, which the collision mesh overrules.
    WriteData("meshes/floor.msh",
              MeshFileWriter()
                  .HitBoxes({{"Body", Vec3(1, 1, 1), Coords::Translation(Vec3(0.5f, 10, 0.5f)), -1}})
                  .CollisionMesh(MakeCollisionMesh(MakeCollisionMeshStrip(2, 2)))
                  .Bytes());
    Instance instance;
    instance.SetMesh("meshes/floor.msh");
    // Checked first because without a collision mesh the picking would fall back on the hit box
    // and the cases would test something else.
    ASSERT_NE(instance.GetMesh()->GetPhysicsMesh(), nullptr);

    float const inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        char const* name;
        float x;
        float scaleX;
        PhysicsSurface excluded;
        float distance;
    };
    // At scale 2 the ray at x = 3.5 meets the mesh at 1.75 in its own space, inside the strip,
    // whereas at scale 1 it passes beside it. Leaving out surface 5 must give no hit, not a hit on
    // the box.
    Case const cases[] = {
        // Surface 0 gives nothing through hit boxes, but the collision mesh
        // answers, and far beyond any usual pick distance.
        {"far above, kind 0", 0.5f, 1, PHYSICS_SURFACE_UNWALKABLE, 50000},
        {"its own surface left out", 0.5f, 1, PhysicsSurface(5), inf},
        {"past the strip", 3.5f, 1, PHYSICS_SURFACE_UNWALKABLE, inf},
        {"past the strip, scaled to reach", 3.5f, 2, PHYSICS_SURFACE_UNWALKABLE, 50000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        instance.SetScale(Vec3(c.scaleX, 1, 1));
        Ray const down(Vec3(c.x, 50000, 0.5f), Vec3(0, -1, 0));
        Intersection result;
        // A value that neither way of picking reports, so finding 5 afterwards proves that the hit
        // wrote the surface.
        result.surface = 77;
        instance.GetIntersection(down, result, c.excluded);
        EXPECT_EQ(result.distance, c.distance);
        if (std::isfinite(c.distance)) {
            EXPECT_EQ(result.surface, 5u) << "the face's surface, not the hit-box 100";
            EXPECT_TRUE(Near(result.point, Vec3(c.x, 0, 0.5f)));
        }
    }
}

// Both queries are answered by the mesh, so the instance adds just its scale and its behavior when
// there is no mesh or no hit.
TEST_F(GraphicsMeshInstanceTest, NormalAndAttachPointsComeFromTheMeshWithTheInstanceScale)
{
    // A slope rising along +z: its front-face normal is (0, 2, -1)/sqrt 5.
    std::vector<MeshFileVertex> vertices(3);
    vertices[1].position = Vec3(2, 0, 0);
    vertices[2].position = Vec3(0, 1, 2);
    WriteData("meshes/slope.msh", MeshFileWriter()
                                      .Vertices(MeshFileLayout(false), vertices)
                                      .Faces({{0, 1, 2}}, {WholeFaceSet(1)})
                                      .Materials({{}})
                                      .Bytes());
    WriteData("meshes/rigged.msh", MeshFileWriter()
                                       .Bones({{"root", 1, 1, Coords()}, {"hand", 0, 0, Coords(Vec3(0, 1, 0))}})
                                       .Text("AttachPoint { name = \"grip\" parent = \"hand\" }\n"
                                             "AttachPoint { name = \"hat\" parent = \"root\" }")
                                       .Bytes());
    // Divided by the length of (0, 2, -1), since the normal is compared as a unit vector.
    Vec3 const slope = Vec3(0, 2, -1) * (1.0f / std::sqrt(5.0f));

    Instance none;
    // A value no query would produce, which tells a normal left alone from one that was set to a
    // default.
    Vec3 normal(7, 7, 7);
    none.GetNormal(Ray(Vec3(0.5f, 5, 0.5f), Vec3(0, -1, 0)), normal);
    EXPECT_EQ(normal, Vec3(7, 7, 7)) << "no mesh leaves the normal alone";
    std::vector<Name> names;
    none.GetAllAttachedPoints(names);
    EXPECT_TRUE(names.empty());

    // Both ask the mesh as it stands: an owner's mesh is loaded by now.
    Instance instance;
    instance.SetMesh("meshes/slope.msh");
    instance.GetMesh()->EnsureAvailable();
    // x = 5 lies on the slope only once the instance stretches it ten times.
    Ray const down(Vec3(5, 5, 0.5f), Vec3(0, -1, 0));
    instance.GetNormal(down, normal);
    // A miss does write a normal, unlike an instance without a mesh: it gives straight up.
    EXPECT_EQ(normal, Vec3(0, 1, 0)) << "a miss gives up";
    // At scale 10 the ray's x = 5 becomes 0.5 in the mesh, which is on the slope. The slope's
    // normal has no x part, so stretching along x leaves it unchanged and the same expected value
    // can be used.
    instance.SetScale(Vec3(10, 1, 1));
    instance.GetNormal(down, normal);
    EXPECT_TRUE(Near(normal, slope));

    Instance rigged;
    rigged.SetMesh("meshes/rigged.msh");
    rigged.GetMesh()->EnsureAvailable();
    rigged.GetAllAttachedPoints(names);
    std::vector<Name> expected;
    // The mesh's own answer serves as the reference for names and order. The size and the search
    // for "grip" make sure that the two lists are not both empty.
    rigged.GetMesh()->GetAllAttachedPoints(expected);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(names.size(), 2u);
    EXPECT_NE(std::find(names.begin(), names.end(), Name::Create("grip")), names.end());
}

// Draws into the debug queue and reads back the boxes found there. The two calls place their boxes
// differently: hit boxes use pose, scale and offset, while the bounding box also includes the
// instance's place in the region.
TEST_F(GraphicsMeshInstanceTest, HitBoxesAndTheBoxAreQueuedAsDebugBoxes)
{
    // Destroys the queue from a destructor so that it happens even when an `ASSERT` leaves the
    // test early. Boxes left behind would be counted by the next user of the queue.
    struct QueueReset
    {
        ~QueueReset() { Singleton<DebugRenderManager>::Destroy(); }
    } reset;
    // One box bound to the bone "arm" by name (it follows the pose) and one
    // loose box.
    WriteData("meshes/boxes.msh",
              MeshFileWriter()
                  .Bones({{"arm", 0, 0, Coords()}})
                  .BoundingBox(Vec3(-1, -1, -1), Vec3(1, 1, 1))
                  .HitBoxes({{"arm", Vec3(1, 2, 3), Coords(), -1},
                             {"loose", Vec3(0.5f, 0.5f, 0.5f), Coords::Translation(Vec3(4, 0, 0)), -1}})
                  .Bytes());
    Instance instance;
    instance.SetMesh("meshes/boxes.msh");
    SkeletalPose pose;
    pose.SetBoneCoords(Name::Create("arm"), Coords(Vec3(0, 3, 0)));
    instance.SetSkeletalPose(pose);
    instance.SetScale(Vec3(2, 2, 2));
    // Far from the offset of 10, so it is easy to see that this placement goes into the bounding
    // box and not into the hit boxes.
    instance.SetObjectToRegionCoords(Coords::Translation(Vec3(100, 0, 0)));
    instance.UpdatePose(nullptr, true);

    // A reference to the live queue: it shows the boxes as they are added, so the expected sizes
    // build up from 2 to 3 through the test.
    mem::vector<DebugRenderPrimitive*> const& queue = Singleton<DebugRenderManager>::Get()->GetQueue();
    Color const orange(1.0f, 0.75f, 0.35f, 1.0f);
    Vec3 const offset(10, 0, 0);
    instance.RenderHitBoxes(nullptr, offset);
    ASSERT_EQ(queue.size(), 2u);
    struct Expected
    {
        Vec3 center;
        Vec3 half;
    };
    // The arm is posed 3 up, doubled to 6 by the scale and moved by the offset to (10, 6, 0). The
    // loose box goes from x = 4 to 8 and then to 18. Both half sizes double.
    Expected const boxes[] = {{Vec3(10, 6, 0), Vec3(2, 4, 6)}, {Vec3(18, 0, 0), Vec3(1, 1, 1)}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto const* box = dynamic_cast<DebugRenderBox const*>(queue[i]);
        // The queue holds pointers to a base type, so the cast also checks that a box was queued
        // and not some other primitive.
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(Near(box->box.center, boxes[i].center));
        EXPECT_TRUE(Near(box->box.half, boxes[i].half));
        EXPECT_EQ(box->color, orange);
    }

    // The instance's region-space box, moved by the offset, in the same way.
    instance.RenderBoundingBox(nullptr, offset);
    ASSERT_EQ(queue.size(), 3u);
    auto const* bounds = dynamic_cast<DebugRenderBox const*>(queue[2]);
    ASSERT_NE(bounds, nullptr);
    EXPECT_TRUE(Near(bounds->box.center, instance.GetRegionSpaceOBBox().center + offset));
    EXPECT_TRUE(Near(bounds->box.half, instance.GetRegionSpaceOBBox().half));
    EXPECT_EQ(bounds->color, orange);

    // Without a mesh there are no hit boxes to queue.
    Instance().RenderHitBoxes(nullptr, offset);
    EXPECT_EQ(queue.size(), 3u);
}

// Tests when a child's root takes over its parent's bone of the same name. A parent with no mesh
// or no bones must give the same result as no parent.
TEST_F(GraphicsMeshInstanceTest, PoseFollowsAParentWhoseMeshHasBones)
{
    // The child's root "root" is bound at (0, 0, 5) with "hand" 1 above it;
    // the parent's "root" sits at (1, 0, 0) and is posed 2 up.
    WriteData(
        "meshes/child.msh",
        MeshFileWriter().Bones({{"root", 1, 1, Coords(Vec3(0, 0, 5))}, {"hand", 0, 0, Coords(Vec3(0, 1, 0))}}).Bytes());
    WriteData("meshes/parent.msh", MeshFileWriter().Bones({{"root", 0, 0, Coords(Vec3(1, 0, 0))}}).Bytes());
    WriteData("meshes/boneless.msh", PlainMeshBytes(QuadVertices(), QuadFaces()));

    Instance parent;
    parent.SetMesh("meshes/parent.msh");
    SkeletalPose parentPose;
    // The parent's root is bound at (1, 0, 0), so this pose puts it at (1, 2, 0), the place the
    // child's root has to take.
    parentPose.SetBoneCoords(Name::Create("root"), Coords(Vec3(0, 2, 0)));
    parent.SetSkeletalPose(parentPose);
    Instance boneless;
    boneless.SetMesh("meshes/boneless.msh");
    Instance meshless;

    struct Case
    {
        char const* name;
        Instance const* parent;
        // Skinning origins of root and hand; the poses only translate.
        Vec3 root;
        Vec3 hand;
    };
    // A skinning origin is the posed place minus the bind place. Without a usable parent, hand is
    // posed at (0, 1, 6) and bound at (0, 1, 5), giving (0, 0, 1). With the parent, root is at (1,
    // 2, 0) less (0, 0, 5), and hand at (1, 3, 1) less (0, 1, 5), giving (1, 2, -4).
    Case const cases[] = {
        {"no parent", nullptr, Vec3(0, 0, 0), Vec3(0, 0, 1)},
        {"parent without a mesh", &meshless, Vec3(0, 0, 0), Vec3(0, 0, 1)},
        {"parent without bones", &boneless, Vec3(0, 0, 0), Vec3(0, 0, 1)},
        // The root takes the parent's animated (1, 2, 0); the hand follows.
        {"parent with bones", &parent, Vec3(1, 2, -5), Vec3(1, 2, -4)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Instance child;
        child.SetMesh("meshes/child.msh");
        SkeletalPose pose;
        // An identity pose for the root, so without a parent it stays at its bind place. The
        // parent's frame replaces this one instead of being added to it.
        pose.SetBoneCoords(Name::Create("root"), Coords());
        pose.SetBoneCoords(Name::Create("hand"), Coords(Vec3(0, 0, 1)));
        child.SetSkeletalPose(pose);
        child.UpdatePose(c.parent, true);
        Coords const* skinning = child.GetSkinningMatrices();
        ASSERT_NE(skinning, nullptr);
        EXPECT_TRUE(Near(skinning[0].origin, c.root));
        EXPECT_TRUE(Near(skinning[1].origin, c.hand));
    }
}

// Skinning matrices composed frame by frame through Coords, the way posing
// composed them before it worked in vector lanes: each bone's pose frame
// carried into its local frame and that into its parent's posed frame (a
// root that follows the parent mesh's bone of its name takes that bone's
// posed frame), then the inverse bind frame carried into the result. Bones no
// root reaches keep what `out` held.
void ComposeSkinningFrameByFrame(GraphicsMesh const& mesh, SkeletalPose const& pose, GraphicsMesh const* parentMesh,
                                 SkeletalPose const* parentPose, std::vector<Coords>& out)
{
    uint32_t const count = mesh.GetNumBones();
    std::vector<Coords> posed(count);
    std::vector<bool> done(count, false);
    // Repeats until a whole sweep places no bone. With the order hand, root, arm, tail the first
    // sweep places the last three, the second places hand, and the third ends the loop. Bones that
    // form a ring never make progress, so the loop still ends.
    for (bool progress = true; progress;) {
        progress = false;
        for (uint32_t b = 0; b < count; ++b) {
            GraphicsMesh::Bone const& bone = mesh.GetBone(b);
            // A bone has to wait until its parent has been placed, since its own posed frame is
            // built on the parent's.
            if (done[b] || (bone.parent >= 0 && !done[static_cast<uint32_t>(bone.parent)]))
                continue;
            // Just a root can follow the other mesh. A negative index means that there is no bone
            // of that name, and the root is then posed like any other.
            int const followed = bone.parent < 0 && parentMesh ? parentMesh->GetBoneIndex(bone.name) : -1;
            if (followed >= 0) {
                // Neither this bone's own pose nor its local frame goes into the result: the
                // followed bone's posed frame is taken whole.
                posed[b] = parentMesh->GetAbsCoords(*parentPose, followed);
            } else {
                Coords const local = bone.local * pose.GetBoneCoords(bone.name);
                posed[b] = bone.parent >= 0 ? posed[static_cast<uint32_t>(bone.parent)] * local : local;
            }
            // Written just for bones that were placed. That leaves the caller's values in the
            // others, which the comparison with the instance depends on.
            out[b] = posed[b] * bone.bind.GetInverse();
            done[b] = true;
            progress = true;
        }
    }
}

// A bone's frame for a case: turned about an axis that changes with the
// bone, moved, and with `seed` changing both.
Coords CaseFrame(size_t bone, float seed)
{
    float const b = static_cast<float>(bone);
    // The x part of the axis is at least 0.3, so the axis cannot be zero and can be normalized for
    // any bone and seed used here.
    Coords frame = Coords::Rotation(Normalize(Vec3(0.3f + 0.1f * b, 1.0f - seed, 0.2f * seed + 0.05f * b)),
                                    0.4f + 0.13f * b + seed);
    frame.origin = Vec3(0.1f * b - seed, 0.5f + seed, 0.02f * b * b);
    return frame;
}

// Parts with a scale and a stretch, as animations and saved poses give them.
SkeletalPose::AffineParts StretchedParts(size_t bone, float seed)
{
    float const b = static_cast<float>(bone);
    SkeletalPose::AffineParts parts;
    parts.translation = Vec3(seed, -0.25f * b, 1.0f);
    parts.rotation = Quat(0.1f * b, -0.2f, 0.3f + seed, 0.9f);
    // Different factors per axis, and positive ones for the seeds used, the largest being 0.9.
    // Uneven scaling together with a turned stretch gives frames that are more than a rotation and
    // a move.
    parts.scale = Vec3(1.5f, 0.5f + 0.1f * b, 2.0f - seed);
    // A turn of 45 degrees about y, so that the scaling acts along axes other than the bone's own.
    parts.stretchRotation = Quat(0.0f, 0.38268343f, 0.0f, 0.9238795f);
    SkeletalPose::CacheCoords(parts);
    return parts;
}

// Puts four rigs through five kinds of pose and demands exactly the same matrices as
// `ComposeSkinningFrameByFrame`. A combination is checked on a first and second update, after the
// pose is stored in another order, and directly through the mesh.
TEST_F(GraphicsMeshInstanceTest, SkinningMatchesFrameByFrameCompositionForEveryRigAndPose)
{
    // Rigs: bones as the file lists them (name, first child, child count).
    std::vector<MeshFileBone> tree(31);
    // A binary tree in which bone b has the children 2b + 1 and 2b + 2. Bone 14 has 29 and 30 and
    // is the last with children; bone 15 would start at 31, past the end, and so gets none.
    for (uint32_t b = 0; b < tree.size(); ++b) {
        uint32_t const first = 2 * b + 1;
        tree[b] = {"bone" + std::to_string(b), first < tree.size() ? first : 0, first < tree.size() ? 2u : 0u, {}};
    }
    struct Rig
    {
        char const* name;
        std::vector<MeshFileBone> bones;
        // Whether the instance follows the parent instance below.
        bool followsParent;
    };
    Rig rigs[] = {
        {"a tree in index order", tree, false},
        // hand, root (arm below it), arm (hand below it), a second root.
        {"children listed before their parents",
         {{"hand", 0, 0, {}}, {"root", 2, 1, {}}, {"arm", 0, 1, {}}, {"tail", 0, 0, {}}},
         false},
        // The second and third bones name each other as children: no root
        // reaches them.
        {"bones no root reaches", {{"root", 0, 0, {}}, {"left", 2, 1, {}}, {"right", 1, 1, {}}}, false},
        // "spine" follows the parent's "spine"; "prop" has no namesake there.
        {"roots that follow a parent", {{"spine", 1, 1, {}}, {"neck", 0, 0, {}}, {"prop", 0, 0, {}}}, true},
    };
    // The bind frames use a seed of their own, 0.7, which differs from the seeds of the poses. A
    // mix-up of bind and pose frames therefore changes the result.
    for (Rig& rig : rigs) {
        for (size_t b = 0; b < rig.bones.size(); ++b)
            rig.bones[b].local = CaseFrame(b, 0.7f);
    }
    // Here "spine" hangs below "hips", so the followed frame is itself the product of two posed
    // bones and not just a local one.
    WriteData(
        "meshes/followed.msh",
        MeshFileWriter().Bones({{"hips", 1, 1, CaseFrame(0, 0.1f)}, {"spine", 0, 0, CaseFrame(1, 0.2f)}}).Bytes());
    Instance parent;
    parent.SetMesh("meshes/followed.msh");
    ASSERT_NE(parent.GetMesh(), nullptr);
    parent.GetMesh()->EnsureAvailable();
    SkeletalPose parentPose;
    parentPose.SetBoneCoords(Name::Create("hips"), CaseFrame(4, 0.3f));
    parentPose.SetBoneCoords(Name::Create("spine"), CaseFrame(5, 0.3f));
    parent.SetSkeletalPose(parentPose);

    enum PoseKind
    {
        EVERY_BONE,
        SOME_BONES,
        STRETCHED_AND_MIRRORED,
        BLENDED,
        CHANNEL_CROSS_FADE,
    };
    struct PoseCase
    {
        char const* name;
        PoseKind kind;
    };
    PoseCase const poses[] = {
        {"every bone turned and moved", EVERY_BONE},
        {"every other bone, the rest absent", SOME_BONES},
        {"scales, stretches and a mirrored frame", STRETCHED_AND_MIRRORED},
        {"one pose blended towards another", BLENDED},
        {"a channel cross-fading two animations", CHANNEL_CROSS_FADE},
    };

    // Collects the loaded animations so that they can be unloaded after the last instance that
    // played them is gone.
    std::vector<GraphicsAnim const*> anims;
    for (size_t r = 0; r < std::size(rigs); ++r) {
        Rig const& rig = rigs[r];
        std::string const meshName = "meshes/rig" + std::to_string(r) + ".msh";
        WriteData(meshName, MeshFileWriter().Bones(rig.bones).Bytes());
        // Two animations over every bone, for the channel.
        GraphicsAnim const* clips[2] = {};
        // The first animation uses seeds 0 to 0.2 and the second 0.3 to 0.5, so the two differ in
        // their keys and a cross-fade between them has something to blend.
        for (int a = 0; a < 2; ++a) {
            AnimationLayout layout;
            layout.frameRate = 10;
            for (size_t b = 0; b < rig.bones.size(); ++b) {
                AnimationTrack track{rig.bones[b].name, {}};
                for (int k = 0; k < 3; ++k) {
                    SkeletalPose::AffineParts const parts = StretchedParts(b, 0.1f * static_cast<float>(k + 3 * a));
                    track.keys.push_back({parts.translation, parts.rotation, parts.scale, parts.stretchRotation});
                }
                layout.tracks.push_back(track);
            }
            std::string const text = MakeAnimationFile(layout);
            std::string const animName = "anims/rig" + std::to_string(r) + "_" + std::to_string(a) + ".anm";
            WriteData(animName, std::vector<uint8_t>(text.begin(), text.end()));
            clips[a] = static_cast<GraphicsAnim const*>(m_graphics.LoadAnimation(animName));
            ASSERT_NE(clips[a], nullptr);
            anims.push_back(clips[a]);
        }

        for (PoseCase const& poseCase : poses) {
            SCOPED_TRACE(testing::Message() << rig.name << ", " << poseCase.name);
            Instance instance;
            instance.SetMesh(meshName.c_str());
            GraphicsMesh const* mesh = instance.GetMesh();
            ASSERT_NE(mesh, nullptr);
            mesh->EnsureAvailable();
            ASSERT_EQ(mesh->GetNumBones(), rig.bones.size());
            // A reference to the instance's own pose: the changes below need no `SetSkeletalPose`,
            // and the next `UpdatePose` works from them.
            SkeletalPose& pose = instance.GetSkeletalPose();
            auto name = [&](size_t b) { return Name::Create(rig.bones[b].name.c_str()); };
            switch (poseCase.kind) {
            case EVERY_BONE:
                for (size_t b = 0; b < rig.bones.size(); ++b)
                    pose.SetBoneCoords(name(b), CaseFrame(b, 0.2f));
                break;
            case SOME_BONES:
                // Leaves out the bones with odd numbers, so posing has to deal with names that the
                // pose does not contain.
                for (size_t b = 0; b < rig.bones.size(); b += 2)
                    pose.SetBoneCoords(name(b), CaseFrame(b, 0.4f));
                break;
            case STRETCHED_AND_MIRRORED:
                for (size_t b = 0; b < rig.bones.size(); ++b)
                    pose.SetBone(name(b), StretchedParts(b, 0.5f));
                // Replaces the first bone's frame with one whose y axis is reversed. No rotation
                // can express a mirrored frame, so it must survive as a full set of axes.
                pose.SetBoneCoords(name(0), Coords(Vec3(1, 0, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(2, 3, 4)));
                break;
            case BLENDED: {
                SkeletalPose towards;
                for (size_t b = 0; b < rig.bones.size(); ++b) {
                    pose.SetBoneCoords(name(b), CaseFrame(b, 0.1f));
                    towards.SetBone(name(b), StretchedParts(b, 0.9f));
                }
                // Mixes rigid frames with scaled and stretched ones, which yields in-between
                // values that neither pose was given directly.
                pose.Blend(towards, 0.35f);
                break;
            }
            case CHANNEL_CROSS_FADE: {
                Vec3 motion;
                // Plays the first animation for 130 ms, then runs 70 of the 200 ms given to the
                // change to the second. The pose is taken in the middle of the blend, and it stays
                // in the instance after the channel is stopped.
                instance.GetAnimChannel(0)->PlayAnimation(clips[0], true, 1.0f, 0);
                instance.Update(130, motion, false);
                instance.GetAnimChannel(0)->PlayAnimation(clips[1], true, 1.0f, 200);
                instance.Update(70, motion, false);
                instance.GetAnimChannel(0)->StopAnimation();
                break;
            }
            }
            // An empty pose would make the comparison below prove very little, above all for the
            // channel, which has to fill the pose by itself.
            ASSERT_FALSE(pose.IsEmpty());

            // The instance, its mesh and its pose are set or null together, so the instance and
            // the reference composition follow the same parent or both follow none.
            Instance const* const parentInstance = rig.followsParent ? &parent : nullptr;
            GraphicsMesh const* const parentMesh = rig.followsParent ? parent.GetMesh() : nullptr;
            SkeletalPose const* const parentPoseUsed = rig.followsParent ? &parent.GetSkeletalPose() : nullptr;
            // Zero bytes, as the instance's array starts.
            Coords const zero(Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0));
            // Bones that no root reaches are not written by either side, so these starting zeros
            // have to agree with those in the instance's array.
            std::vector<Coords> expected(rig.bones.size(), zero);
            // The tolerance is 0: the faster posing has to give the same numbers as the slow
            // composition, not merely close ones.
            auto expectSame = [&](Coords const* actual, char const* when) {
                for (size_t b = 0; b < expected.size(); ++b)
                    EXPECT_TRUE(Near(actual[b], expected[b], 0.0f)) << when << ", bone " << b;
            };
            // Twice: the second time the pose is read through the hints the
            // first one left.
            ComposeSkinningFrameByFrame(*mesh, pose, parentMesh, parentPoseUsed, expected);
            for (char const* when : {"first update", "second update"}) {
                instance.UpdatePose(parentInstance, true);
                ASSERT_NE(instance.GetSkinningMatrices(), nullptr);
                expectSame(instance.GetSkinningMatrices(), when);
            }
            // The same bones again in the reverse order with new frames: every
            // hint now points at another bone's frame.
            SkeletalPose const before = pose;
            // The pose is emptied and filled from the last bone to the first, so a bone's frame is
            // stored in a different place than before.
            pose.Reset();
            for (size_t b = rig.bones.size(); b-- > 0;) {
                // Puts back just the bones the pose had, so a case with absent bones keeps the
                // same ones absent.
                if (before.ContainsBone(name(b)))
                    pose.SetBoneCoords(name(b), CaseFrame(b, 0.6f));
            }
            // The new frames need a new expected result. Unreached bones keep the zeros already in
            // `expected`, as they do in the instance's array.
            ComposeSkinningFrameByFrame(*mesh, pose, parentMesh, parentPoseUsed, expected);
            instance.UpdatePose(parentInstance, true);
            expectSame(instance.GetSkinningMatrices(), "after the pose was laid out again");
            // And through the mesh with no hints, into an array of other values.
            std::vector<Coords> direct(rig.bones.size(), Coords(Vec3(9, 9, 9)));
            // Both arrays start with the same values, which are neither zero nor a result. A bone
            // no root reaches must still hold them afterwards, showing that the mesh leaves its
            // entry alone.
            expected.assign(rig.bones.size(), Coords(Vec3(9, 9, 9)));
            ComposeSkinningFrameByFrame(*mesh, pose, parentMesh, parentPoseUsed, expected);
            // The parent form takes the parent's pose by reference, so the pointer may be
            // dereferenced just when there is a parent.
            if (parentMesh)
                mesh->GetAbsCoords(pose, direct.data(), parentMesh, *parentPoseUsed);
            else
                mesh->GetAbsCoords(pose, direct.data());
            expectSame(direct.data(), "through the mesh");
        }
    }
    // Done last, when the instances of the loops above have been destroyed; it gives back one
    // reference for each `LoadAnimation`.
    for (GraphicsAnim const* anim : anims)
        m_graphics.GetAnimationManager()->UnloadResource(anim);
}

} // namespace
} // namespace GAME::Test
