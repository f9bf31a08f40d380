/*
 * Draws single passes of a mesh instance on a headless device and checks the logged draw calls and
 * shader constants. The fixture writes a shader and a two-face mesh to disk, loads them and gives
 * the mesh to one instance, which keeps its settings from draw to draw. Its draw helper builds a
 * scene, runs one pass between the shader's Begin and End and returns the number of draws; the
 * logged uploads are then read back by register. The matrix test needs no device: it compares the
 * combined matrices with the same transform done one step at a time.
 */
#include "scene/GraphicsMeshInstance.h"

#include "core/Frustum.h"
#include "graphics/GraphicsShader2.h"
#include "scene/RenderFlag.h"
#include "scene/RenderablePass.h"
#include "tests/scene/MeshFixture.h"
#include "tests/scene/RendererFixture.h"
#include "tests/support/FileContents.h"
#include "tests/support/MathExpect.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace GAME::Test {
namespace {

// The mesh shader binds these to pixel registers 0 and 1.
std::vector<SshParameter> const kMeshParameters = {
    {"transparencyValue", SSH_FLOAT4, 1, false, 0},
    {"diffuseColor", SSH_FLOAT4, 1, false, 0},
};

class GraphicsMeshInstanceDraw : public RendererFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because the steps below use its directory and graphics objects.
        // Both files must be on disk before the mesh is loaded. A failed ASSERT leaves SetUp
        // early, and GoogleTest then skips the test body but still runs TearDown.
        RendererFixture::SetUp();
        ASSERT_TRUE(WriteFileContents(m_dir.File("data/shaders/mesh.ssh"),
                                      MakeEffectSsh(kMeshParameters, {"depthStyle", "shadow"}, 0)));
        // Two face sets of one face each over a quad.
        std::vector<MeshFileFaceSet> sets(2);
        sets[0].faceCount = 1;
        // The quad's two faces are split one to a set, so a draw's first index tells which set was
        // drawn.
        sets[1].firstFace = 1;
        sets[1].faceCount = 1;
        ASSERT_TRUE(
            WriteFileContents(m_dir.File("data/meshes/quad.msh"), MeshFileWriter()
                                                                      .Vertices(MeshFileLayout(false), QuadVertices())
                                                                      .Faces(QuadFaces(), sets)
                                                                      .Materials({{"shaders/mesh.ssh", {}}})
                                                                      .BoundingBox(Vec3(0, 0, 0), Vec3(1, 1, 1))
                                                                      .Bytes()));
        auto const* mesh = static_cast<GraphicsMesh const*>(m_graphics.LoadMesh("meshes/quad.msh"));
        ASSERT_NE(mesh, nullptr);
        // The material, and through it the shader, is read from the mesh, so the mesh has to be
        // available before GetMaterial.
        mesh->EnsureAvailable();
        m_instance.SetMesh(mesh);
        m_meshShader = mesh->GetMaterial(0).shader;
        ASSERT_NE(m_meshShader, nullptr);
        // Draw looks up styles by name in this shader, so it too must be available before a test
        // starts.
        m_meshShader->EnsureAvailable();
    }
    void TearDown() override
    {
        // The instance is a fixture member and outlives TearDown, so it lets go of the mesh while
        // the base fixture is still up.
        m_instance.SetMesh(static_cast<GraphicsMesh const*>(nullptr));
        RendererFixture::TearDown();
    }

    // Draws one pass of the instance the way the renderer does, inside the
    // style's Begin and End, and returns the draws it made.
    unsigned Draw(int passIndex, char const* style, uint32_t flags = RENDER_FLAG_DEFAULT)
    {
        // The scene of the last Draw stays alive after the call, so it is destroyed here before
        // its pointer is replaced.
        if (m_scene)
            m_renderer->DestroyScene(m_scene);
        m_scene = m_renderer->GetCustomScene(m_camera, nullptr, {0, 0, 320, 200}, Frustum(), flags);
        RenderablePass pass;
        pass.renderable = &m_instance;
        pass.passIndex = passIndex;
        pass.shader = m_meshShader;
        pass.style = Name::Create(style);
        // The style has to be one of the two names written into mesh.ssh, since the index found
        // here is what Begin receives.
        pass.styleIndex = static_cast<int>(m_meshShader->FindStyleByName(pass.style));
        pass.sortOrder = 100;
        // Cleared right before the pass, so the returned count covers this pass alone.
        m_control.ClearDrawLog(m_device);
        m_meshShader->Begin(static_cast<unsigned>(pass.styleIndex));
        m_instance.RenderPass(pass, pass.style, *m_canvas, *m_scene);
        m_meshShader->End();
        return m_control.GetDrawCount(m_device);
    }

    // The last value uploaded to a pixel register, as four floats.
    std::vector<float> LastUpload(int32_t registerIndex) const
    {
        std::vector<float> value;
        // Each match overwrites the one before, so the latest upload wins. The result stays empty
        // if the register was never written, which is why callers check the size before indexing.
        for (HeadlessConstantUpload const& upload : m_control.GetConstantUploads(m_device)) {
            if (upload.stage != 1 || upload.registerIndex != registerIndex)
                continue;
            value.assign(4, 0.0f);
            std::memcpy(value.data(), upload.words, 4 * sizeof(float));
        }
        return value;
    }

    GraphicsMeshInstance m_instance;
    GraphicsShader2 const* m_meshShader = nullptr;
};

TEST_F(GraphicsMeshInstanceDraw, APassDrawsItsFaceSetWithThePerInstanceParameters)
{
    m_instance.SetDiffuseColor(Color(1.0f, 0.5f, 0.25f, 1.0f));
    m_instance.SetHighlight(0.75f);
    ASSERT_EQ(Draw(1, "depthStyle"), 1u);
    HeadlessDrawRecord const draw = m_control.GetDraw(m_device, 0);
    EXPECT_EQ(draw.primitiveType, 0);
    EXPECT_EQ(draw.firstIndex, 3) << "face set 1 starts at face 1";
    EXPECT_EQ(draw.primitiveCount, 1);
    // The count covers the whole quad's four vertices, although the single face uses three.
    EXPECT_EQ(draw.vertexCount, 4);
    EXPECT_EQ(LastUpload(0), (std::vector<float>{1, 1, 1, 1}));
    // The colour arrives halved, 1, 0.5, 0.25 becoming 0.5, 0.25, 0.125, and the fourth component
    // is the highlight 0.75, not the colour's own alpha of 1.
    EXPECT_EQ(LastUpload(1), (std::vector<float>{0.5f, 0.25f, 0.125f, 0.75f}));

    // Fading, the transparency is the fade value times the multiplier; the
    // exponent makes t = 0.5 give 1/255.
    m_instance.SetGlobalBlendAlphaMultiplier(0.5f);
    m_instance.BeginFade(0, 0, 0, 10.0f);
    // The fade must still stand at 1 here, so that t is 1 * 0.5 = 0.5 in the numbers below.
    ASSERT_EQ(m_instance.GetFade().value, 1.0f);
    ASSERT_EQ(Draw(0, "depthStyle"), 1u);
    std::vector<float> const half = LastUpload(0);
    ASSERT_EQ(half.size(), 4u);
    EXPECT_NEAR(half[0], 1.0f / 255.0f, 1e-7f);
    EXPECT_NEAR(half[1], 1.0f / 255.0f, 1e-7f);
    // The third component carries t itself, without the exponent applied to the other three.
    EXPECT_EQ(half[2], 0.5f);
    EXPECT_NEAR(half[3], 1.0f / 255.0f, 1e-7f);
}

TEST_F(GraphicsMeshInstanceDraw, PassesThatDrawNothing)
{
    // The other test draws pass 0 with the default flags, so the missing flag alone accounts for
    // the zero.
    EXPECT_EQ(Draw(0, "depthStyle", RENDER_FLAG_DEFAULT & ~RENDER_FLAG_MESH_INSTANCES), 0u)
        << "the scene does not draw mesh instances";

    struct Case
    {
        std::vector<float> transparencies;
        int pass;
        unsigned draws;
    };
    // The mesh has two face sets, so passes 0 and 1 go with the first bone and passes 2 and 3 with
    // the second. A second value of 0, or one as small as 0.0001, stops passes 2 and 3, while pass
    // 1 still draws because its bone has 0.5.
    Case const cases[] = {
        {{0.5f, 0.25f}, 2, 1u},
        {{0.5f, 0.0f}, 2, 0u},
        {{0.5f, 0.0001f}, 3, 0u},
        {{0.5f, 0.0f}, 1, 1u},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "pass " << c.pass << " second bone " << c.transparencies[1]);
        m_instance.SetBoneTransparancies(c.transparencies);
        EXPECT_EQ(Draw(c.pass, "depthStyle"), c.draws);
    }
    // Without bones there are no skinning matrices to set "boneMatrix" from.
    m_instance.PrepareForRendering();
    EXPECT_EQ(m_instance.GetSkinningMatrices(), nullptr);
}

TEST(GraphicsMeshInstancePassMatrices, MatchTransformingAVertexStepByStep)
{
    Coords objectToRegion = Coords::Rotation(Vec3(0, 1, 0), 0.6f);
    objectToRegion.origin = Vec3(3, -2, 5);
    // The uneven scale and the rotations about three different axes do not commute, so multiplying
    // the matrices in a wrong order would move the vertex.
    Vec3 const scale(2, 0.5f, 3);
    Coords regionToScene = Coords::Rotation(Vec3(1, 0, 0), -0.4f);
    regionToScene.origin = Vec3(-10, 4, 1);
    Coords camera = Coords::Rotation(Vec3(0, 0, 1), 0.3f);
    camera.origin = Vec3(1, 2, 3);
    // The camera's frame maps camera space to the world, so its inverse is needed for the way
    // back.
    Mat4 const worldToCamera = Mat4::FromCoords(camera.GetInverse());
    Mat4 projection;
    projection(0, 0) = 1.5f;
    projection(1, 1) = 2.0f;
    projection(2, 3) = -0.5f;
    Mat4 const worldToScreen = worldToCamera.FollowedBy(projection);

    GraphicsMeshInstance::PassMatrices const m =
        GraphicsMeshInstance::GetPassMatrices(objectToRegion, scale, regionToScene, worldToScreen, worldToCamera);

    Vec3 const vertex(0.25f, -1.5f, 2.0f);
    // Scale in object space, into the region, into the scene, then the
    // scene's matrices.
    Vec3 const scaled(vertex.x * scale.x, vertex.y * scale.y, vertex.z * scale.z);
    // Scaling gives (0.5, -0.75, 6), which then passes through the two frames in turn.
    Vec3 const world = regionToScene.TransformPoint(objectToRegion.TransformPoint(scaled));
    // The tolerance is needed because a combined matrix and separate steps round differently.
    EXPECT_TRUE(Near(m.objectToWorld.TransformPoint(vertex), world, 1e-4f));
    EXPECT_TRUE(Near(m.objectToCamera.TransformPoint(vertex), worldToCamera.TransformPoint(world), 1e-4f));
    EXPECT_TRUE(Near(m.objectToScreen.TransformPoint(vertex), worldToScreen.TransformPoint(world), 1e-4f));

    // With unit scale objectToCamera is rigid: the normal matrix is the
    // transpose of its inverse.
    GraphicsMeshInstance::PassMatrices const rigid = GraphicsMeshInstance::GetPassMatrices(
        objectToRegion, Vec3(1, 1, 1), regionToScene, worldToScreen, worldToCamera);
    EXPECT_TRUE(Near(rigid.normal, rigid.objectToCamera.GetInverse().Transpose(), 1e-4f));
}

} // namespace
} // namespace GAME::Test
