/*
 * Tests shaders read from .ssh files, from parsing the bytes to what reaches the device. Files are
 * built in memory, written to the mounted data folder and loaded through the graphics engine, and
 * the results are read from the headless device's counters, current state and logs of draws and
 * constant uploads. Use follows one order: Begin with a style, set parameters, Render, End. Begins
 * nest, and the depth decides which parameters may still change and when the states are reset. The
 * damaged-file case skips the folder and hands bytes straight to the shader.
 */
#include "graphics/GraphicsShader2.h"

#include "core/Color.h"
#include "core/Coords.h"
#include "core/Mat4.h"
#include "core/Vec2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderShaders.h"
#include "graphics/RenderStateCodes.h"
#include "tests/graphics/GraphicsResourceFixture.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/SshWriter.h"

#include <bit>
#include <cstring>

namespace GAME::Test {
namespace {

using Shader = GAME::GraphicsShader2;

// Uploads are compared as raw 32-bit words, so an expected float is turned into its bit pattern:
// 0.5f becomes 0x3f000000.
uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// The fixture has the name of the class it tests and hides it in this namespace, which is why the
// cases write Shader for the real one.
class GraphicsShader2 : public GraphicsResourceFixture
{
protected:
    void SetUp() override
    {
        // Has to run first: it creates the data folder and the device that the next two steps use.
        GraphicsResourceFixture::SetUp();
        // The sample section is written under this name, so that the shader finds a section for
        // the running generation.
        m_generation = m_graphics.GetGenerationName();
        // The sample section refers to this texture by name, so the file must exist before a
        // shader that uses it is loaded.
        WriteDataFile("textures/lut.dds", MakeDds(DdsLayout{}));
    }
    void TearDown() override
    {
        // The device pointer is still null if the base SetUp stopped at a failed assertion. The
        // buffers have to go before the base tear-down.
        if (m_device) {
            m_device->DestroyVertexBuffer(m_vertices);
            m_device->DestroyIndexBuffer(m_indices);
        }
        GraphicsResourceFixture::TearDown();
    }

    // Writes the file before asking for it, since the resource is read on first use. The caller
    // gives the shader back with UnloadShader2. The check is an EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    Shader const* Load(std::string const& name, std::vector<uint8_t> const& bytes)
    {
        WriteDataFile(name, bytes);
        Shader const* shader = m_graphics.LoadShader2(name);
        EXPECT_NE(shader, nullptr);
        return shader;
    }
    Shader const* LoadStandard() { return Load("shaders/test.ssh", MakeSsh({MakeSampleSshSection(m_generation)})); }

    // A triangle bound for drawing.
    void BindTriangle()
    {
        float const positions[9] = {};
        uint16_t const indices[3] = {0, 1, 2};
        m_vertices = m_device->CreateVertexBuffer(sizeof(positions), positions, 0);
        m_indices = m_device->CreateIndexBuffer(3, 2, indices, 0);
        // The stride is 12 bytes, three floats of 4 bytes each, so the nine floats make three
        // vertices.
        m_device->SetVertexBuffer(0, m_vertices, 0, 12);
        m_device->SetIndexBuffer(m_indices);
    }
    // Draws one triangle. Cases that look only at states and constants call it without
    // BindTriangle; the one that checks for invalid draw calls binds the buffers first.
    void Draw(Shader const* shader) const { shader->Render("test", m_device, RPT_TRIANGLE_LIST, 0, 3, 1, 0, 0); }

    // Copies the uploads before clearing the log, so each call returns only what was sent since
    // the last clearing. The same clearing also drops the draw records.
    std::vector<HeadlessConstantUpload> TakeUploads()
    {
        std::vector<HeadlessConstantUpload> uploads = m_control.GetConstantUploads(m_device);
        m_control.ClearDrawLog(m_device);
        return uploads;
    }

    std::string m_generation;
    RenderVertexBuffer* m_vertices = nullptr;
    RenderIndexBuffer* m_indices = nullptr;
};

TEST_F(GraphicsShader2, ReadsOnlyTheSectionOfTheCurrentGeneration)
{
    // The foreign section comes first in the file, so the reader has to skip it correctly to reach
    // its own.
    SshSection other = MakeSampleSshSection("GeForce3");
    // A style name found nowhere else: finding "Other" would show that the wrong section was read.
    other.styles = {SshStyle{"Other", 9, {SshPass{}}}};
    Shader const* shader = Load("shaders/two.ssh", MakeSsh({other, MakeSampleSshSection(m_generation)}));
    ASSERT_EQ(shader->GetNumStyles(), 2u);
    EXPECT_EQ(shader->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_EQ(shader->FindStyleByName(Name::Create("Solid")), 0u);
    EXPECT_EQ(shader->FindStyleByName(Name::Create("ThreePass")), 1u);
    EXPECT_EQ(shader->FindStyleByName(Name::Create("Other")), Shader::kNoStyle);
    EXPECT_EQ(shader->FindStyleByName(Name::Create("solid")), Shader::kNoStyle) << "names are case-sensitive";
    EXPECT_EQ(shader->GetSortOrder(0), 3);
    EXPECT_EQ(shader->GetSortOrder(1), 1);
    EXPECT_EQ(shader->GetStyleName(1), Name::Create("ThreePass"));
    // An index past the two styles gives the empty name instead of reading outside the list.
    EXPECT_EQ(shader->GetStyleName(7), Name::noName);
    EXPECT_TRUE(shader->HasParameter(Name::Create("world")));
    EXPECT_FALSE(shader->HasParameter(Name::Create("World")));
    EXPECT_TRUE(shader->GetIsReadyToUse());

    // Two device shaders, a state block per pass, and the texture by name held
    // through the texture manager.
    HeadlessCounters counters = Counters();
    EXPECT_EQ(counters.liveShaders, 2);
    // ThreePass needs three state blocks and the other style one, which makes four.
    EXPECT_EQ(counters.liveStateBlocks, 4);
    GraphicsTexture const* lut = m_graphics.LoadTexture("textures/lut.dds");
    // One reference belongs to the LoadTexture call just above, the other to the shader.
    EXPECT_EQ(m_graphics.GetTextureManager()->GetReferenceCount(lut), 2u);
    EXPECT_GT(shader->GetVideoMemoryUsage(), 0u);
    EXPECT_GT(shader->GetSystemMemoryUsage(), 248u + 2 * 56 + 10 * 12 + 2 * 44);

    // Unloading gives every device object and the texture back.
    m_graphics.GetShaderManager()->UnloadAllResources();
    counters = Counters();
    EXPECT_EQ(counters.liveShaders, 0);
    EXPECT_EQ(counters.liveStateBlocks, 0);
    // The reference left is the one this case took itself, returned on the next line.
    EXPECT_EQ(m_graphics.GetTextureManager()->GetReferenceCount(lut), 1u);
    m_graphics.UnloadTexture(lut);
    m_graphics.UnloadShader2(shader);
    EXPECT_EQ(Counters().invalidCalls, 0);
}

TEST_F(GraphicsShader2, RefusedFilesLeaveAnEmptyShader)
{
    std::vector<uint8_t> otherCase = MakeSsh({MakeSampleSshSection(m_generation)});
    // Byte 8 is the first letter of the section name, after four bytes of magic and version and
    // four of name length. In lower case the name no longer matches the generation, which shows
    // that the comparison is case-sensitive.
    otherCase[8] = uint8_t(std::tolower(otherCase[8]));
    struct Case
    {
        char const* name;
        std::vector<uint8_t> bytes;
    };
    Case const cases[] = {
        {"version3.ssh", MakeSsh({MakeSampleSshSection(m_generation)}, 3)},
        {"othergeneration.ssh", MakeSsh({MakeSampleSshSection("GeForce3")})},
        {"othercase.ssh", otherCase},
        {"header.ssh", {'S', 'S', 'H'}},
        {"magic.ssh", {'S', 'S', 'X', 4}},
        {"empty.ssh", {}},
    };
    for (Case const& test : cases) {
        // Load expects a non-null pointer here too: a refused file still yields a shader object,
        // only one without styles.
        Shader const* shader = Load(std::string("shaders/") + test.name, test.bytes);
        EXPECT_EQ(shader->GetNumStyles(), 0u) << test.name;
        EXPECT_EQ(shader->GetInitResult(), Resource::INIT_NOT_INITIALIZED) << test.name;
        EXPECT_FALSE(shader->Begin(0)) << test.name;
        // A Begin that fails must not raise the depth, or a caller that skips End after the
        // failure would leave it unbalanced.
        EXPECT_EQ(shader->GetBeginDepth(), 0u);
        m_graphics.UnloadShader2(shader);
    }
    HeadlessCounters const counters = Counters();
    EXPECT_EQ(counters.liveShaders, 0);
    EXPECT_EQ(counters.liveStateBlocks, 0);
}

// Damaged files: counts and lengths past their limits or the bytes, and
// indices that name nothing, refuse the file; every prefix of a good file
// reads to a result without touching a byte outside it.
TEST_F(GraphicsShader2, DamagedFilesAreRefusedWithoutReadingOutside)
{
    // Writes each word with its lowest byte first: 1001, which is 0x3e9, becomes e9 03 00 00.
    auto u32 = [](std::vector<uint32_t> const& words) {
        std::vector<uint8_t> bytes;
        for (uint32_t word : words) {
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(word >> (8 * i)));
        }
        return bytes;
    };
    // The chunk alone in the section, so that its readers meet the end.
    auto withChunk = [&](uint32_t type, std::vector<uint8_t> const& body) {
        // The layout is magic and version, name length, name, section size, then chunk type, chunk
        // size and body. The section size counts the chunk's own 8-byte header: a body of 4 bytes
        // gives a section of 12 and a chunk of 4.
        std::vector<uint8_t> bytes = {'S', 'S', 'H', 4};
        auto add = [&](std::vector<uint8_t> const& more) { bytes.insert(bytes.end(), more.begin(), more.end()); };
        add(u32({uint32_t(m_generation.size())}));
        add(std::vector<uint8_t>(m_generation.begin(), m_generation.end()));
        add(u32({uint32_t(8 + body.size()), type, uint32_t(body.size())}));
        add(body);
        return bytes;
    };
    // Starts from a good section and spoils one thing, so a refusal can only come from that
    // change.
    auto changed = [&](void (*change)(SshSection&)) {
        SshSection section = MakeSampleSshSection(m_generation);
        change(section);
        return MakeSsh({section});
    };
    // One more than 0x100000. The file really holds that many name bytes, so it is the limit that
    // has to refuse it and not the end of the data.
    std::vector<uint8_t> longName = u32({0x100001});
    longName.insert(longName.begin(), {'S', 'S', 'H', 4});
    longName.resize(longName.size() + 0x100001, 'n');
    // Announces a name of 20 bytes but supplies two.
    std::vector<uint8_t> nameBeyond = {'S', 'S', 'H', 4};
    for (uint8_t byte : u32({20}))
        nameBeyond.push_back(byte);
    nameBeyond.insert(nameBeyond.end(), {'D', 'i'});
    // After a complete, empty chunk come two more bytes, and the section size grows from 8 to 10
    // to cover them. The reader therefore starts on a second chunk header and finds 2 of its 8
    // bytes. The size changed here lies at 8 plus the name length, right behind the name.
    std::vector<uint8_t> cutChunk = withChunk(9, {});
    cutChunk.insert(cutChunk.end(), {1, 0});
    cutChunk[8 + m_generation.size()] += 2;
    struct Case
    {
        char const* what;
        std::vector<uint8_t> bytes;
    };
    // Each case has one count, length or index that is too large. Some counts also catch
    // arithmetic that wraps: 0x40000000 times 4 is 0 in 32 bits, so a check on such a product
    // would let the count through. The indices in the last four cases point past the sample's
    // values or parameters.
    Case const cases[] = {
        {"section name above the limit", longName},
        {"section name beyond the end", nameBeyond},
        {"1001 parameters", withChunk(0, u32({1001}))},
        {"1001 values", withChunk(1, u32({1001}))},
        {"1001 styles", withChunk(2, u32({1001}))},
        {"parameter name beyond the data", withChunk(0, u32({1, 50, 1}))},
        {"string value above the limit", withChunk(1, u32({1, SSH_STRING, 0x100001}))},
        {"binding count past the data", withChunk(1, u32({1, SSH_VERTEX_SHADER, 0x10000000}))},
        {"code size past the data", withChunk(1, u32({1, SSH_PIXEL_SHADER, 0, 0xfffffff0}))},
        {"float past the data", withChunk(1, u32({1, SSH_FLOAT4, 1}))},
        {"pass count past the data", withChunk(2, u32({1, 1, 's', 0, 0x40000000}))},
        {"state count past the data", withChunk(2, u32({1, 1, 's', 0, 1, 0x10000000}))},
        {"chunk header cut", cutChunk},
        {"state value index", changed([](SshSection& s) { s.styles[0].passes[0].states[1].value = 10; })},
        {"state parameter index", changed([](SshSection& s) { s.styles[0].passes[0].states[0].value = 5; })},
        {"default index", changed([](SshSection& s) { s.parameters[0].defaultIndex = 10; })},
        {"binding index", changed([](SshSection& s) { s.values[2].bindings[0].index = 5; })},
    };
    for (Case const& test : cases) {
        // No such file is written; the engine only supplies the object, and the bytes go directly
        // to Initialize. That method is not const, hence the cast.
        auto* shader = const_cast<Shader*>(m_graphics.LoadShader2("shaders/damaged.ssh"));
        EXPECT_EQ(shader->Initialize("shaders/damaged.ssh", test.bytes.data(), int(test.bytes.size())),
                  Resource::INIT_NOT_INITIALIZED)
            << test.what;
        // Initialize was called by hand, so Destroy is too, and it has to cope with a shader whose
        // Initialize was refused.
        shader->Destroy();
        m_graphics.UnloadShader2(shader);
    }

    // Every prefix: a result, and nothing left on the device afterwards.
    std::vector<uint8_t> const good = MakeSsh({MakeSampleSshSection("GeForce3"), MakeSampleSshSection(m_generation)});
    // One object serves all prefixes, so Destroy must leave it in a state from which Initialize
    // can start again.
    auto* shader = const_cast<Shader*>(m_graphics.LoadShader2("shaders/prefix.ssh"));
    // The range includes both ends: length 0, where the data pointer may be null, and the whole
    // file, the only length that must succeed.
    for (size_t length = 0; length <= good.size(); ++length) {
        // Each prefix gets a buffer of its own. Reading past its end then leaves the allocation,
        // which a memory checker can notice; inside the full file the same mistake would pass
        // unseen.
        std::vector<uint8_t> const prefix(good.begin(), good.begin() + std::ptrdiff_t(length));
        Resource::InitResult const result = shader->Initialize("shaders/prefix.ssh", prefix.data(), int(length));
        EXPECT_TRUE(result == Resource::INIT_SUCCESS || result == Resource::INIT_NOT_INITIALIZED) << length;
        if (length == good.size()) {
            EXPECT_EQ(result, Resource::INIT_SUCCESS);
        }
        shader->Destroy();
    }
    m_graphics.UnloadShader2(shader);
    m_graphics.GetTextureManager()->UnloadAllResources();
    HeadlessCounters const counters = Counters();
    EXPECT_EQ(counters.liveShaders, 0);
    EXPECT_EQ(counters.liveStateBlocks, 0);
    EXPECT_EQ(counters.invalidCalls, 0);
}

TEST_F(GraphicsShader2, SettersCheckTypeElementAndDepth)
{
    Shader const* shader = LoadStandard();
    Name const alphaTest = Name::Create("alphaTest");
    Name const color = Name::Create("color");
    ASSERT_TRUE(shader->Begin(0));
    EXPECT_FALSE(shader->SetFloat(color, 0, 1.0f)) << "declared float4";
    // A name the shader does not declare is no error: the setter reports success, so callers can
    // set parameters without asking first whether a shader has them.
    EXPECT_TRUE(shader->SetFloat(Name::Create("unknown"), 0, 1.0f));
    EXPECT_TRUE(shader->SetFloat4(color, 0, 1, 2, 3, 4));
    EXPECT_FALSE(shader->SetFloat4(color, 1, 1, 2, 3, 4)) << "one element";
    // The parameter has three elements, so index 2 is the last one accepted and 3 is refused.
    EXPECT_TRUE(shader->SetFloat(alphaTest, 2, 0.25f));
    EXPECT_FALSE(shader->SetFloat(alphaTest, 3, 0.25f));
    EXPECT_FALSE(shader->SetFloat2(alphaTest, 0, Vec2(1, 2)));
    EXPECT_FALSE(shader->SetFloat3(alphaTest, 0, Color(1, 2, 3)));
    EXPECT_FALSE(shader->SetInt(alphaTest, 0, 1));
    EXPECT_TRUE(shader->SetTexture(Name::Create("diffuse"), 0, m_graphics.GetDefaultTexture()));
    EXPECT_FALSE(shader->SetTexture(alphaTest, 0, nullptr));
    EXPECT_TRUE(shader->SetFloat4x3(Name::Create("world"), 1, Coords()));
    EXPECT_FALSE(shader->SetFloat4x4(Name::Create("world"), 0, Mat4()));

    // Set at depth 1, the parameter cannot change at depth 2 and keeps its
    // value through the inner End.
    EXPECT_TRUE(shader->SetFloat(alphaTest, 0, 0.75f));
    // Begin without a style only opens another level; the style chosen by the outer Begin stays in
    // use.
    shader->Begin();
    EXPECT_EQ(shader->GetBeginDepth(), 2u);
    EXPECT_FALSE(shader->SetFloat(alphaTest, 0, 0.1f));
    EXPECT_FALSE(shader->SetFloat4(color, 0, 1, 1, 1, 1)) << "color too was set at depth 1";
    EXPECT_TRUE(shader->SetInt(Name::Create("blend"), 0, 2)) << "blend too, but it may change";
    shader->End();
    // Back at depth 1, the draw must still use 0.75, neither the 0.1 refused at depth 2 nor the
    // default.
    Draw(shader);
    EXPECT_FLOAT_EQ(State().alphaTest, 0.75f);
    shader->End();
    EXPECT_EQ(shader->GetBeginDepth(), 0u);
    // An End without a Begin changes nothing.
    shader->End();
    EXPECT_EQ(shader->GetBeginDepth(), 0u);
    m_graphics.UnloadShader2(shader);
}

// Element 2 of the three-element float set, then End: the parameter is unset
// and its default goes out again at the next pass.
TEST_F(GraphicsShader2, EndClearsWhatWasSetAtItsDepth)
{
    Shader const* shader = LoadStandard();
    Name const alphaTest = Name::Create("alphaTest");
    ASSERT_TRUE(shader->Begin(0));
    // Throws away whatever Begin sent, so that the next list holds the uploads of the draw alone.
    TakeUploads();
    Draw(shader);
    // The pixel shader's constant takes the default: one element, 0.5.
    std::vector<HeadlessConstantUpload> uploads = TakeUploads();
    // Returns the first pixel-stage upload, or an empty record if there is none, so that the
    // checks on its count and first word can still run.
    auto pixel = [](std::vector<HeadlessConstantUpload> const& all) {
        for (HeadlessConstantUpload const& upload : all) {
            if (upload.stage == 1)
                return upload;
        }
        return HeadlessConstantUpload{};
    };
    EXPECT_EQ(pixel(uploads).count, 1u);
    EXPECT_EQ(pixel(uploads).firstWord, Bits(0.5f));
    EXPECT_FLOAT_EQ(State().alphaTest, 0.5f);

    ASSERT_TRUE(shader->SetFloat(alphaTest, 2, 0.9f));
    Draw(shader);
    uploads = TakeUploads();
    ASSERT_EQ(pixel(uploads).count, 3u) << "register -1: as many as are set";
    // An element takes a register of four words, so element 2 starts at word 8. Elements 0 and 1
    // were not set and go out as zeros, not as the default 0.5.
    auto const* words = static_cast<uint32_t const*>(pixel(uploads).data);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[8], Bits(0.9f));
    // The render state reads element 0 of the same parameter, so setting only element 2 replaces
    // the default 0.5 with 0.
    EXPECT_FLOAT_EQ(State().alphaTest, 0.0f) << "element 0 of the parameter";

    shader->End();
    EXPECT_FLOAT_EQ(State().alphaTest, 0.0f) << "reset by the outermost End";
    ASSERT_TRUE(shader->Begin(0));
    Draw(shader);
    uploads = TakeUploads();
    EXPECT_EQ(pixel(uploads).count, 1u);
    EXPECT_EQ(pixel(uploads).firstWord, Bits(0.5f));
    EXPECT_FLOAT_EQ(State().alphaTest, 0.5f);
    shader->End();
    m_graphics.UnloadShader2(shader);
}

TEST_F(GraphicsShader2, RenderDrawsOncePerPassAndCountsOnce)
{
    Shader const* shader = LoadStandard();
    BindTriangle();
    m_control.ClearDrawLog(m_device);
    // Kept as a base value because the counter runs on; only the difference, one apply for each of
    // the three passes, matters.
    int const applies = Counters().stateBlockApplies;
    ASSERT_TRUE(shader->Begin(1));
    Draw(shader);
    EXPECT_EQ(shader->GetRenderCount(), 1u);
    EXPECT_EQ(Counters().stateBlockApplies - applies, 3);
    ASSERT_EQ(m_control.GetDrawCount(m_device), 3u);
    for (unsigned pass = 0; pass < 3; ++pass) {
        HeadlessDrawRecord const draw = m_control.GetDraw(m_device, pass);
        EXPECT_STREQ(draw.styleName, "ThreePass");
        // The passes carry the literals 1, 2 and 3, so the recorded value tells which pass made
        // the draw.
        EXPECT_EQ(draw.state.alphaRef, int32_t(pass + 1));
    }
    // Without a device only the first pass is applied, and nothing is
    // counted; its literal goes out only after a Begin with the style.
    shader->Render("test");
    // Still 3 from the last pass of the draw above: the first pass was applied, but its literal 1
    // was not sent again.
    EXPECT_EQ(State().alphaRef, 3);
    // This opens a second level on top of the first Begin, which is why two Ends follow.
    ASSERT_TRUE(shader->Begin(1));
    shader->Render("test");
    EXPECT_EQ(State().alphaRef, 1);
    EXPECT_EQ(shader->GetRenderCount(), 1u);
    EXPECT_EQ(m_control.GetDrawCount(m_device), 3u);
    shader->End();
    EXPECT_EQ(State().alphaRef, 1) << "only the outermost End resets";
    shader->End();
    EXPECT_EQ(State().alphaRef, 0);
    EXPECT_EQ(Counters().invalidDrawCalls, 0);
    m_graphics.UnloadShader2(shader);
}

// Literal states go out after a Begin with a style; a set parameter once
// after it was set; a parameter without value or default is reset every pass.
TEST_F(GraphicsShader2, StatesAreSentOnlyWhenTheyMayHaveChanged)
{
    Shader const* shader = LoadStandard();
    Name const blend = Name::Create("blend");
    ASSERT_TRUE(shader->Begin(0));
    // Written straight to the device, without the shader knowing. If the value is different after
    // a draw, the shader sent the state; if it is still there, it did not.
    m_device->SetAlphaRef(5);
    Draw(shader);
    EXPECT_EQ(State().alphaBlend, 1);
    EXPECT_EQ(State().alphaRef, 0) << "no value: reset";

    m_device->SetAlphaRef(5);
    m_device->EnableAlphaBlend(false);
    Draw(shader);
    EXPECT_EQ(State().alphaRef, 0) << "reset again";
    EXPECT_EQ(State().alphaBlend, 0) << "the literal is not sent twice";

    // From here the state has a set value, so the draw sends 7 where it reset the state before.
    ASSERT_TRUE(shader->SetInt(blend, 0, 7));
    Draw(shader);
    EXPECT_EQ(State().alphaRef, 7);
    m_device->SetAlphaRef(1);
    Draw(shader);
    EXPECT_EQ(State().alphaRef, 1) << "set before the last draw: not sent";
    ASSERT_TRUE(shader->SetInt(blend, 0, 9));
    Draw(shader);
    EXPECT_EQ(State().alphaRef, 9);

    // The nested Begin with a style sends every state again.
    ASSERT_TRUE(shader->Begin(0));
    Draw(shader);
    EXPECT_EQ(State().alphaBlend, 1);
    shader->End();
    shader->End();
    // Alpha blending, the vertex shader and the texture in slot 1 are all cleared once the second
    // End brings the depth to 0.
    EXPECT_EQ(State().alphaBlend, 0);
    EXPECT_EQ(State().vertexShader, nullptr);
    EXPECT_EQ(State().textures[1], nullptr);
    m_graphics.UnloadShader2(shader);
}

TEST_F(GraphicsShader2, ShadersTexturesAndConstantsReachTheDevice)
{
    Shader const* shader = LoadStandard();
    GraphicsTexture const* lut = m_graphics.LoadTexture("textures/lut.dds");
    Name const diffuse = Name::Create("diffuse");
    Name const world = Name::Create("world");

    // The texture the file names is queued with its dependents (after the
    // canvas's post-effect shaders, queued at initialisation, are purged).
    ASSERT_EQ(shader->GetNumStyles(), 2u);
    // The style count above made the shader read its file, since resources load on first use;
    // without that it would not yet know the texture to queue.
    m_loader.PurgeAllResources();
    const_cast<Shader*>(shader)->PreLoadDependentResources();
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH), 1u);
    // Empties the queue again, so the rest of the case starts without a pending request.
    m_loader.PurgeAllResources();

    ASSERT_TRUE(shader->Begin(0));
    ASSERT_TRUE(shader->SetTexture(diffuse, 0, m_graphics.GetEmptyTexture()));
    Coords frame(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9), Vec3(10, 11, 12));
    // Only element 1 is set, which makes two elements go out with element 0 in front.
    ASSERT_TRUE(shader->SetFloat4x3(world, 1, frame));
    TakeUploads();
    Draw(shader);
    HeadlessState const state = State();
    EXPECT_NE(state.vertexShader, nullptr);
    EXPECT_NE(state.pixelShader, nullptr);
    EXPECT_EQ(state.textures[0], m_graphics.GetEmptyTexture());
    // A texture set through a parameter carries the parameter's name to the device, while the one
    // named in the file goes out with the empty name.
    EXPECT_EQ(state.textureNames[0], diffuse.GetDigest());
    EXPECT_EQ(state.textures[1], lut->GetTexture());
    EXPECT_EQ(state.textureNames[1], Name::noName.GetDigest());

    std::vector<HeadlessConstantUpload> const uploads = TakeUploads();
    std::vector<HeadlessConstantUpload> vertex;
    for (HeadlessConstantUpload const& upload : uploads) {
        if (upload.stage == 0)
            vertex.push_back(upload);
    }
    ASSERT_EQ(vertex.size(), 2u);
    // Register -1: three registers for each of the two elements set.
    EXPECT_EQ(vertex[0].registerIndex, -1);
    EXPECT_EQ(vertex[0].registerCount, 6);
    EXPECT_EQ(vertex[0].count, 6u);
    ASSERT_NE(vertex[0].parameter, nullptr);
    EXPECT_EQ(vertex[0].parameter->name, world);
    // Skips element 0, three registers of four floats. Each row of element 1 then gathers one
    // component of the four vectors in turn, so the first row is 1, 4, 7, 10.
    auto const* rows = static_cast<float const*>(vertex[0].data) + 12;
    float const expected[12] = {1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(rows[i], expected[i]) << i;
    // A literal binding has no parameter; 100 registers asked of a value that
    // holds one send one.
    EXPECT_EQ(vertex[1].parameter, nullptr);
    EXPECT_EQ(vertex[1].registerIndex, 5);
    EXPECT_EQ(vertex[1].count, 1u);
    EXPECT_EQ(vertex[1].firstWord, Bits(0.5f));

    // Nothing changed: only the shader states' constants with their rules go.
    Draw(shader);
    for (HeadlessConstantUpload const& upload : TakeUploads())
        EXPECT_NE(upload.parameter, nullptr) << "the literal went out again";
    shader->End();
    m_graphics.UnloadTexture(lut);
    m_graphics.UnloadShader2(shader);
}

} // namespace
} // namespace GAME::Test
