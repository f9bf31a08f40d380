#include "graphics/GraphicsTexture.h"

#include "core/Clock.h"
#include "core/TestClock.h"
#include "graphics/RenderTexture.h"
#include "resources/File.h"
#include "tests/graphics/GraphicsResourceFixture.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/TexWriter.h"

namespace GAME::Test {
namespace {

using Texture = GAME::GraphicsTexture;

// An uncompressed image of the size with its mip chain down to 1 by 1
// (`levels` 0), or with the levels given.
std::vector<uint8_t> Dds(uint32_t width, uint32_t height = 0, uint32_t levels = 1)
{
    DdsLayout layout;
    layout.width = width;
    layout.height = height ? height : width;
    layout.levels = levels;
    return MakeDds(layout);
}

std::vector<uint8_t> Concat(std::vector<uint8_t> bytes, std::vector<uint8_t> const& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

class GraphicsTexture : public GraphicsResourceFixture
{
protected:
    Texture const* Load(std::string const& name, std::vector<uint8_t> const& bytes)
    {
        WriteDataFile(name, bytes);
        Texture const* texture = m_graphics.LoadTexture(name);
        EXPECT_NE(texture, nullptr);
        return texture;
    }
};

// Three frames at 10 frames a second: frame 0 at a multiple of 300 ms, frame
// 1 from 100 ms on, frame 2 from 200 ms, frame 0 again at 300 ms.
TEST_F(GraphicsTexture, AnimatedFramesFollowTheGameClock)
{
    Texture const* texture = Load("textures/anim.tex", MakeTex({Dds(4), Dds(8), Dds(16)}, 10.0f));
    TestClock clock;
    bool const paused = IsGameTimePaused();
    float const scale = GetTimeScale();
    SetTimeScale(1.0f);
    UnpauseGameTime();
    UpdateTime();
    clock.AdvanceMilliseconds((300 - GetGameTime() % 300) % 300);
    UpdateTime();
    ASSERT_EQ(GetGameTime() % 300, 0);

    EXPECT_EQ(texture->GetNumFrames(), 3);
    EXPECT_TRUE(texture->IsAvailable());
    EXPECT_FLOAT_EQ(texture->GetFrameRate(), 10.0f);
    struct Step
    {
        int advance;
        int width;
    };
    for (Step const step : {Step{0, 4}, Step{99, 4}, Step{1, 8}, Step{100, 16}, Step{99, 16}, Step{1, 4}}) {
        clock.AdvanceMilliseconds(step.advance);
        UpdateTime();
        EXPECT_EQ(texture->GetWidth(), step.width) << GetGameTime() % 300;
    }
    EXPECT_EQ(texture->GetRect().width, 4.0f);
    ASSERT_NE(texture->GetTexture(1), nullptr);
    EXPECT_EQ(texture->GetTexture(1)->GetWidth(), 8);
    EXPECT_EQ(texture->GetTexture(3), nullptr);
    EXPECT_EQ(texture->GetTexture(-1), nullptr);

    SetTimeScale(scale);
    if (paused)
        PauseGameTime();
    m_graphics.UnloadTexture(texture);
}

TEST_F(GraphicsTexture, StillTexturesAndTheirFrameIndex)
{
    Texture const* dds = Load("textures/plain.dds", Dds(8, 4));
    EXPECT_EQ(dds->GetNumFrames(), 1);
    EXPECT_FLOAT_EQ(dds->GetFrameRate(), Texture::kDefaultFrameRate);
    EXPECT_EQ(dds->GetWidth(), 8);
    EXPECT_EQ(dds->GetHeight(), 4);
    EXPECT_EQ(dds->GetTexture(0), dds->GetTexture());
    EXPECT_EQ(dds->GetTexture(5), nullptr);
    EXPECT_TRUE(dds->GetIsReadyToUse());

    Texture const* tex = Load("textures/still.tex", MakeTex({Dds(16)}, 3.0f));
    EXPECT_EQ(tex->GetWidth(), 16);
    EXPECT_FLOAT_EQ(tex->GetFrameRate(), 3.0f);
    EXPECT_EQ(tex->GetTexture(5), nullptr);

    // A negative or not-a-number rate shows the first frame, never an index
    // outside the frames.
    float const rates[] = {-10.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f};
    for (float const& rate : rates) {
        // Named by position: neither of the last two converts to an int.
        std::string const name = "textures/rate" + std::to_string(&rate - rates) + ".tex";
        Texture const* odd = Load(name, MakeTex({Dds(4), Dds(8)}, rate));
        EXPECT_EQ(odd->GetWidth(), 4) << rate;
        m_graphics.UnloadTexture(odd);
    }
    m_graphics.UnloadTexture(dds);
    m_graphics.UnloadTexture(tex);
}

// Every file that is not a texture, or whose frames run past its bytes, gives
// its result and the built-in texture for it, never a read outside the file.
TEST_F(GraphicsTexture, DamagedFilesGiveTheirResultAndABuiltInTexture)
{
    std::vector<uint8_t> const two = MakeTex({Dds(4), Dds(8)}, 10.0f);
    std::vector<uint8_t> const image = Dds(8);
    std::vector<uint8_t> notDds = MakeTex({std::vector<uint8_t>(40, 'x')}, 10.0f);
    std::vector<uint8_t> hugeLength = MakeTex({Dds(4)}, 10.0f);
    hugeLength[8] = hugeLength[9] = hugeLength[10] = hugeLength[11] = 0xff;
    struct Case
    {
        char const* name;
        std::vector<uint8_t> bytes;
        Resource::InitResult result;
        int frames;
    };
    Case const cases[] = {
        {"short.tex", {'T', 'E', 'X', 1, 0, 0, 0}, Resource::INIT_NOT_INITIALIZED, 1},
        {"noframes.tex", MakeTex({}, 10.0f), Resource::INIT_SUCCESS, 0},
        {"cutlength.tex", Concat(MakeTex({Dds(4)}, 10.0f), {7, 0}), Resource::INIT_NOT_INITIALIZED, 1},
        {"cutframe.tex", std::vector<uint8_t>(two.begin(), two.end() - 10), Resource::INIT_NOT_INITIALIZED, 1},
        {"notdds.tex", notDds, Resource::INIT_NOT_INITIALIZED, 1},
        // One frame whose length runs past the file: the device gets the
        // bytes there are, as for a reduced read.
        {"hugelength.tex", hugeLength, Resource::INIT_SUCCESS, 1},
        {"cut.dds", std::vector<uint8_t>(image.begin(), image.end() - 1), Resource::INIT_NOT_INITIALIZED, 1},
        {"dd.dds", {'D', 'D'}, Resource::INIT_NOT_INITIALIZED, 1},
        {"unknown.bin", std::vector<uint8_t>(300, 'u'), Resource::INIT_NOT_INITIALIZED, 1},
        {"empty.tex", {}, Resource::INIT_NOT_INITIALIZED, 1},
    };
    for (Case const& test : cases) {
        Texture const* texture = Load(std::string("bad/") + test.name, test.bytes);
        EXPECT_EQ(texture->GetNumFrames(), test.frames) << test.name;
        EXPECT_EQ(texture->GetInitResult(), test.result) << test.name;
        if (test.result != Resource::INIT_SUCCESS) {
            EXPECT_EQ(texture->GetTexture(), m_graphics.GetDefaultTexture()) << test.name;
            EXPECT_FALSE(texture->IsAvailable());
        }
        m_graphics.UnloadTexture(texture);
    }
    // Frames made before a failure went with it; the built-in textures and
    // the canvas's rotation texture stay.
    m_graphics.UnloadAllResources();
    EXPECT_EQ(Counters().liveTextures, 3);
}

TEST_F(GraphicsTexture, OutOfMemoryShowsTheEmptyTextureAndIsRetried)
{
    SetKnobs([](HeadlessKnobs& knobs) { knobs.failTexturesFromMemory = 2; });
    Texture const* texture = Load("textures/retry.tex", MakeTex({Dds(4), Dds(8)}, 10.0f));
    // The second frame fails after the first was made.
    EXPECT_EQ(texture->GetNumFrames(), 1);
    EXPECT_EQ(texture->GetInitResult(), Resource::INIT_OUT_OF_MEMORY);
    EXPECT_EQ(texture->GetTexture(), m_graphics.GetEmptyTexture());
    EXPECT_EQ(Counters().liveTextures, 3);

    // A failed texture is loaded again after 61 frames, not before.
    ResourceHooksScope::AdvanceFrames(30);
    EXPECT_EQ(texture->GetTexture(), m_graphics.GetEmptyTexture());
    ResourceHooksScope::AdvanceFrames(61);
    EXPECT_EQ(texture->GetNumFrames(), 2);
    EXPECT_TRUE(texture->IsAvailable());
    m_graphics.UnloadTexture(texture);
}

TEST_F(GraphicsTexture, LostDeviceShowsNothing)
{
    SetKnobs([](HeadlessKnobs& knobs) { knobs.deviceLost = 1; });
    Texture const* tex = Load("textures/lost.tex", MakeTex({Dds(4)}, 10.0f));
    Texture const* dds = Load("textures/lost.dds", Dds(4));
    for (Texture const* texture : {tex, dds}) {
        EXPECT_EQ(texture->GetNumFrames(), 0);
        EXPECT_EQ(texture->GetInitResult(), Resource::INIT_FAILED);
        EXPECT_EQ(texture->GetTexture(), nullptr);
        EXPECT_EQ(texture->GetWidth(), 0);
    }
    SetKnobs([](HeadlessKnobs& knobs) { knobs.deviceLost = 0; });
    m_graphics.UnloadTexture(tex);
    m_graphics.UnloadTexture(dds);
}

// With a reduction, only a single-frame ".tex" file longer than 256 bytes is
// read in part: as far as the device says the image needs.
TEST_F(GraphicsTexture, ReductionReadsTheFrontOfASingleFrameFile)
{
    m_graphics.SetTextureReduction(1);
    std::vector<uint8_t> const image = Dds(8, 8, 4);
    std::vector<uint8_t> const padded = Concat(image, std::vector<uint8_t>(200, 0));
    // 12 header bytes and a 244-byte frame: exactly 256.
    std::vector<uint8_t> const exact = MakeTex({Concat(Dds(4), std::vector<uint8_t>(244 - Dds(4).size(), 0))}, 1.0f);
    ASSERT_EQ(exact.size(), 256u);
    struct Case
    {
        char const* name;
        std::vector<uint8_t> bytes;
        size_t expected;
    };
    Case const cases[] = {
        {"creatures/single.tex", MakeTex({padded}, 1.0f), image.size() + 12},
        {"creatures/exact.tex", exact, 256},
        {"creatures/two.tex", MakeTex({padded, image}, 1.0f), 0},
        {"creatures/bare.dds", padded, 0},
        // "fx" takes one level off the global reduction: none is left.
        {"fx/single.tex", MakeTex({padded}, 1.0f), 0},
    };
    for (Case const& test : cases) {
        WriteDataFile(test.name, test.bytes);
        auto* texture = const_cast<Texture*>(m_graphics.LoadTexture(test.name));
        File* file = m_fileSystem.OpenFile(test.name, FILE_MODE_READ);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(texture->GetDataLength(file), test.expected ? test.expected : test.bytes.size()) << test.name;
        m_fileSystem.CloseFile(file);
        EXPECT_EQ(texture->GetDataLength(nullptr), 0u);
        // Read in part or whole, the texture is made with its top level skipped.
        EXPECT_TRUE(texture->IsAvailable() || texture->GetNumFrames() > 0) << test.name;
        m_graphics.UnloadTexture(texture);
    }
    Texture const* single = m_graphics.LoadTexture("creatures/single.tex");
    EXPECT_EQ(single->GetWidth(), 4);
    EXPECT_TRUE(single->IsAvailable());
    Texture const* ui = m_graphics.LoadTexture("fx/single.tex");
    EXPECT_EQ(ui->GetWidth(), 8);
    m_graphics.UnloadTexture(single);
    m_graphics.UnloadTexture(ui);
}

TEST_F(GraphicsTexture, MemoryFiguresAndDebugText)
{
    Texture const* texture = Load("textures/memory.tex", MakeTex({Dds(16), Dds(16)}, 1.0f));
    ASSERT_EQ(texture->GetNumFrames(), 2);
    unsigned const video = texture->GetTexture(0)->GetVideoMemoryUsage() * 2;
    EXPECT_EQ(texture->GetVideoMemoryUsage(), video);
    EXPECT_EQ(texture->GetDebugInfo(), std::to_string((video + 512) / 1024) + " kb (video)");
    unsigned const system = texture->GetTexture(0)->GetSystemMemoryUsage() * 2;
    EXPECT_EQ(texture->GetSystemMemoryUsage(), 120 + std::string("textures/memory.tex").size() + system);
    m_graphics.UnloadTexture(texture);
}

} // namespace
} // namespace GAME::Test
