/*
 * Builds small quad meshes in memory, loads them through the fixture and checks the materials that
 * come out. The checks cover which shader each material ends up with, which file parameters
 * survive, and how shader and texture references are counted. MaterialMesh supplies the bytes for
 * every test, while shader and texture files are written before the load that needs them.
 * Expectations read the loaded mesh, the engine's message log and the resource managers' reference
 * counts.
 */
#include "scene/GraphicsMesh.h"

#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "resources/BaseResourceManager.h"
#include "tests/scene/MeshFixture.h"

namespace GAME::Test {
namespace {

using GraphicsMeshMaterial = MeshFixture;

// One row of the shader name table. The two flags shape the mesh, fileShader is the name stored in
// it, and loadedShader is the name expected after any replacement.
struct FixUpCase
{
    bool bones;
    bool colors;
    char const* fileShader;
    char const* loadedShader;
    // One entry per expected replacement, since the size is also compared with the number of
    // "replacing with" messages. An entry may be the text after the mesh name or just a fragment
    // of the message.
    std::vector<std::string> warnings;
};

// With bones, the mesh gets a single root bone and its one face set lists bone 0; without them
// that list is empty. The colors flag only affects the vertex layout.
std::vector<uint8_t> MaterialMesh(bool bones, bool colors, std::vector<MeshFileMaterial> const& materials)
{
    MeshFileWriter writer;
    if (bones)
        writer.Bones({{"root", 0, 0, Coords()}});
    writer.Vertices(MeshFileLayout(bones, colors), QuadVertices())
        .Faces(QuadFaces(), {WholeFaceSet(2, bones ? std::vector<uint32_t>{0} : std::vector<uint32_t>{})})
        .Materials(materials);
    return writer.Bytes();
}

TEST_F(GraphicsMeshMaterial, ShaderNamesFollowTheSkeletonAndVertexColours)
{
    // The bone rule runs before the colour rule, and each logs its own warning. In the fourth row
    // standardglowstatic becomes standardglowskinned because of the bone, then
    // standardglowunusedcolorskinned because of the colours. The first row also shows the stored
    // name being lowercased and its backslash turned into a slash. The last two rows expect no
    // change: custom.ssh is kept despite vertex colours, and a skinned shader already suits a mesh
    // with bones.
    std::vector<FixUpCase> const cases = {
        {false,
         false,
         "Shaders\\StandardSkinned.ssh",
         "shaders/standardstatic.ssh",
         {"Material 0 uses shader shaders/standardskinned.ssh but has 0 bones, replacing with "
          "shaders/standardstatic.ssh!"}},
        {true,
         false,
         "shaders/rockstatic.ssh",
         "shaders/rockskinned.ssh",
         {"Material 0 uses shader shaders/rockstatic.ssh but has 1 bones, replacing with shaders/rockskinned.ssh!"}},
        {false,
         true,
         "shaders/standardstatic.ssh",
         "shaders/standardunusedcolorstatic.ssh",
         {"Material 0 uses shader shaders/standardstatic.ssh but has vertex color data, replacing with "
          "shaders/standardunusedcolorstatic.ssh!"}},
        {true,
         true,
         "shaders/standardglowstatic.ssh",
         "shaders/standardglowunusedcolorskinned.ssh",
         {"has 1 bones, replacing with shaders/standardglowskinned.ssh!",
          "uses shader shaders/standardglowskinned.ssh but has vertex color data, replacing with "
          "shaders/standardglowunusedcolorskinned.ssh!"}},
        {false, true, "shaders/custom.ssh", "shaders/custom.ssh", {}},
        {true, false, "shaders/standardskinned.ssh", "shaders/standardskinned.ssh", {}},
    };
    int index = 0;
    for (FixUpCase const& c : cases) {
        // Without this, the count of replacements below would include messages from earlier rows.
        m_engine.ClearMessages();
        std::string const name = "meshes/m" + std::to_string(index++) + ".msh";
        GraphicsMesh const* mesh = Load(name, MaterialMesh(c.bones, c.colors, {{c.fileShader, {}}}));
        ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS) << c.fileShader;
        EXPECT_EQ(mesh->HasVertexColors(), c.colors);
        ASSERT_EQ(mesh->GetNumMaterials(), 1u);
        ASSERT_NE(mesh->GetMaterial(0).shader, nullptr);
        EXPECT_STREQ(mesh->GetMaterial(0).shader->GetFileName(), c.loadedShader);
        for (std::string const& warning : c.warnings)
            EXPECT_TRUE(m_engine.Logged("Mesh " + name + " " + warning) || m_engine.Logged(warning)) << warning;
        // Catches surplus replacements too; rows with no warnings must log none.
        EXPECT_EQ(m_engine.CountLogged("replacing with"), c.warnings.size()) << c.fileShader;
        EXPECT_TRUE(mesh->UsesShaderOfType(c.loadedShader));
        EXPECT_FALSE(mesh->UsesShaderOfType("water"));
    }
}

TEST_F(GraphicsMeshMaterial, TextureParametersNeedAShaderThatTakesThem)
{
    // The parameter names are split over two shaders: glow is taken only by litt.ssh, the
    // transparent variant of lit.ssh, so it survives only if both shaders are consulted.
    WriteShader("shaders/lit.ssh", {"diffuse", "specular"});
    WriteShader("shaders/litt.ssh", {"glow"});
    WriteTexture("textures/a.dds");
    WriteTexture("textures/b.dds");
    std::vector<MeshFileParameter> const parameters = {
        {"diffuse", 7, 0, "Textures\\A.dds", {}},
        {"glow", 7, 0, "textures/b.dds", {}},
        {"bump", 7, 0, "textures/c.dds", {}},
        {"specular", 7, 0, "", {}},
        {"count", 0, -5, "", {}},
        {"flag", 1, 7, "", {}},
        {"matrix", 3, 0, "", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"label", 2, 0, "ignored", {}},
        {"shader", 5, 0, "", {}},
        {"unknown", 12, 0, "", {}},
        {"tint", 11, 0, "", {0.25f, 0.5f, 0.75f, 1}},
        {"scale", 10, 0, "", {3}},
    };
    GraphicsMesh const* mesh = Load("meshes/lit.msh", MaterialMesh(false, false, {{"shaders/lit.ssh", parameters}}));
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    GraphicsMesh::Material const& material = mesh->GetMaterial(0);
    EXPECT_STREQ(material.transparentShader->GetFileName(), "shaders/litt.ssh");

    // Three of the twelve entries are dropped: bump, which neither shader takes, and the entries
    // of types 5 and 12. The rest keep their file order but move up, so tint goes from index 10 to
    // 7; the indices used below are positions in this list.
    std::vector<std::string> const kept = {"diffuse", "glow",  "specular", "count", "flag",
                                           "matrix",  "label", "tint",     "scale"};
    ASSERT_EQ(material.parameters.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(material.parameters[i].name, Name::Create(kept[i].c_str())) << kept[i];
    ASSERT_NE(material.parameters[0].texture, nullptr);
    EXPECT_STREQ(material.parameters[0].texture->GetFileName(), "textures/a.dds");
    ASSERT_NE(material.parameters[1].texture, nullptr);
    // The specular parameter is kept even though it has no texture, so code walking the parameters
    // must expect null here.
    EXPECT_EQ(material.parameters[2].texture, nullptr);
    EXPECT_EQ(material.parameters[3].integer, -5);
    // The file stores 7 for flag, but the loaded value is normalised to 1.
    EXPECT_EQ(material.parameters[4].integer, 1);
    EXPECT_EQ(material.parameters[5].floats[11], 12.0f);
    EXPECT_EQ(material.parameters[7].floats[2], 0.75f);
    EXPECT_EQ(material.parameters[8].floats[0], 3.0f);

    BaseResourceManager* textures = m_graphics.GetTextureManager();
    // The single material parameter using this texture accounts for the one reference.
    EXPECT_EQ(textures->GetReferenceCount(material.parameters[0].texture), 1u);

    // Readiness waits for the textures; preloading queues them.
    EXPECT_FALSE(mesh->GetIsReadyToUse(true));
    // Load hands back a const pointer, while preloading needs a mutable mesh.
    const_cast<GraphicsMesh*>(mesh)->PreLoadDependentResources();
    EXPECT_TRUE(material.parameters[0].texture->GetInLoadingQueue());
    // Both textures have to be made available before the mesh reports ready; the null specular
    // texture does not hold it back.
    material.parameters[0].texture->EnsureAvailable();
    material.parameters[1].texture->EnsureAvailable();
    EXPECT_TRUE(mesh->GetIsReadyToUse(true));

    // Parameters of other types than the shader's are refused by the shader.
    mesh->SetShaderParameters(material.shader, 0);
    mesh->SetShaderParameters(material.shader, 5);

    // An unload gives every reference back.
    GraphicsTexture const* texture = material.parameters[0].texture;
    // Both pointers are copied out first because material refers into the mesh, whose contents are
    // released by the unload.
    GraphicsShader2 const* shader = material.shader;
    // Picks whichever generation is not current, so the switch is a real change and triggers the
    // unload.
    m_graphics.SetGeneration(m_graphics.GetGenerationId() == RGI_DIRECTX11 ? RGI_GEFORCE6 : RGI_DIRECTX11);
    EXPECT_EQ(textures->GetReferenceCount(texture), 0u);
    EXPECT_EQ(m_graphics.GetShaderManager()->GetReferenceCount(shader), 0u);
}

TEST_F(GraphicsMeshMaterial, WithoutAVariantFileTheShaderServesTwice)
{
    // No solidt.ssh is written, so the lookup for a transparent variant finds nothing and falls
    // back to the shader itself.
    WriteShader("shaders/solid.ssh", {});
    GraphicsMesh const* mesh =
        Load("meshes/solid.msh", MaterialMesh(false, false, {{"shaders/solid.ssh", {}}, {"shaders/plain", {}}}));
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    BaseResourceManager* shaders = m_graphics.GetShaderManager();
    for (uint32_t m = 0; m < 2; ++m) {
        GraphicsMesh::Material const& material = mesh->GetMaterial(m);
        EXPECT_EQ(material.transparentShader, material.shader);
        // The shader is referenced once as shader and once as transparentShader, even though both
        // are the same object, so an unload has to release it twice.
        EXPECT_EQ(shaders->GetReferenceCount(material.shader), 2u);
    }
}

} // namespace
} // namespace GAME::Test
