/*
 * Tests the video player, first with fakes and then with clips written to disk and decoded. A fake
 * manager hands out a fake clip whose ready count and picture the test sets by hand, while a
 * player subclass takes step time, device and sound from fields and records its drawing calls. A
 * test calls Play, which makes the clip, then prepares that clip, then calls Update and sometimes
 * Render, and checks time, subtitles or rectangles. The decoding tests poll instead, because
 * frames arrive at the decoder's own pace.
 */
#include "engine/TheoraVideoPlayer.h"

#include "engine/VideoKit.h"
#include "graphics/FontStyle.h"
#include "graphics/RenderTexture.h"
#include "tests/sound/SoundFixture.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/FileContents.h"
#include "tests/support/HeadlessControl.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeOut.h"
#include "tests/support/VideoClipWriter.h"
#include "tests/support/ZipWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace GAME {
namespace {

// A clip of the stand-in layer: frames are made ready by the test.
class VideoFakeClip final : public TheoraVideoClip
{
public:
    VideoFakeClip(int width, int height) : m_width(width), m_height(height) {}
    // Returns the same frame on each call, still owned by the clip, and null while its number is
    // the initial -1, so a test without ShowFrame runs with no picture.
    TheoraVideoFrame const* GetNextFrame() override { return m_frame.number >= 0 ? &m_frame : nullptr; }
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    int GetReadyFrameCount() const override { return ready; }
    bool HasDecodedAll() const override { return false; }
    bool IsSeeking() const override { return false; }
    float GetDuration() const override { return 100.0f; }
    void Stop() override
    {
        GetTimer()->Pause();
        GetTimer()->Seek(0.0f);
    }
    // Makes a picture of four bytes per pixel with each byte set to the low eight bits of the
    // number; a 64 by 32 clip gets 8192 bytes. Call it after Play, since the clip does not exist
    // before.
    void ShowFrame(int number)
    {
        m_frame.number = number;
        m_frame.width = m_width;
        m_frame.height = m_height;
        m_frame.pixels.assign(size_t(m_width) * size_t(m_height) * 4, uint8_t(number));
    }
    int ready = 0;
    std::unique_ptr<TheoraAudioInterface> audio;

private:
    static TheoraVideoFrame MakeEmptyFrame()
    {
        TheoraVideoFrame frame;
        frame.number = -1;
        return frame;
    }
    int m_width;
    int m_height;
    TheoraVideoFrame m_frame = MakeEmptyFrame();
};

class VideoFakeManager final : public TheoraVideoManager
{
public:
    VideoFakeManager(int width, int height, VideoFakeClip** made) : m_width(width), m_height(height), m_made(made) {}

protected:
    std::unique_ptr<TheoraVideoClip> OpenClip(std::string const& file, int) override
    {
        opened.push_back(file);
        auto clip = std::make_unique<VideoFakeClip>(m_width, m_height);
        // Read at each opening, so a test must change withSound before Play. When it is false no
        // audio interface is made and the player has to keep time without a stream.
        if (withSound)
            clip->audio.reset(GetAudioInterfaceFactory()->Create(clip.get(), 2, 44100));
        *m_made = clip.get();
        return clip;
    }

public:
    std::vector<std::string> opened;
    bool withSound = true;

private:
    int m_width;
    int m_height;
    VideoFakeClip** m_made;
};

struct VideoDrawnRect
{
    Rect rect;
    Color color;
    bool textured;
};

// The player with its engine ends in the test's hands.
class VideoTestPlayer final : public TheoraVideoPlayer
{
public:
    VideoTestPlayer(std::unique_ptr<TheoraVideoManager> manager, RenderDevice* device)
        : TheoraVideoPlayer(std::move(manager)), m_device(device)
    {}
    float step = 0.0f;
    std::string pack;
    SoundManager* sound = nullptr;
    bool realStep = false;
    FontStyle style;
    std::vector<VideoDrawnRect> drawn;
    std::vector<std::pair<float, float>> texts;

protected:
    RenderDevice* GetDevice() const override { return m_device; }
    SoundManager* GetSound() const override { return sound; }
    float ReadStepTime() const override { return realStep ? TheoraVideoPlayer::ReadStepTime() : step; }
    FontStyle* GetSubtitleStyle() const override { return const_cast<FontStyle*>(&style); }
    std::string GetLanguagePackFile() const override { return pack; }
    void DrawPicture(Rect const& dest, Rect const&, RenderTexture const*, Color const& color) override
    {
        drawn.push_back({dest, color, true});
    }
    void DrawBar(Rect const& rect, Color const& color) override { drawn.push_back({rect, color, false}); }
    void DrawSubtitle(float x, float y, Color const&, std::wstring const&, FontStyle const&, unsigned) override
    {
        texts.emplace_back(x, y);
    }

private:
    RenderDevice* m_device;
};

// Builds a player over the fakes. The player owns the manager and is given its clips, so m_manager
// and m_clip are plain observers, not to be used once the player is gone. m_clip is null until the
// first Play and is replaced by each further one.
class TheoraVideoPlayerTest : public testing::Test
{
protected:
    std::unique_ptr<VideoTestPlayer> MakePlayer(int width = 64, int height = 32, RenderDevice* device = nullptr)
    {
        auto manager = std::make_unique<VideoFakeManager>(width, height, &m_clip);
        m_manager = manager.get();
        return std::make_unique<VideoTestPlayer>(std::move(manager), device);
    }
    // Steps of `seconds` each until the player's time reaches `until`.
    static void VideoRunUntil(VideoTestPlayer& player, float until, float seconds = 0.05f)
    {
        // The half step absorbs the rounding of many added floats. With steps of 0.05 and a goal
        // of 12.5, at 12.45 the sum 12.475 is still below, so one more Update runs; at 12.5 the
        // sum is 12.525 and the loop ends. The time must move by the step, so the clip needs sound
        // and the step must not be 0.
        player.step = seconds;
        while (player.GetTotalTime() + seconds / 2 < until)
            player.Update(int(seconds * 1000));
    }
    VideoFakeClip* m_clip = nullptr;
    VideoFakeManager* m_manager = nullptr;
    GAME::Test::TempDir m_dir;
};

TEST_F(TheoraVideoPlayerTest, SubtitleLinesTable)
{
    // Five lines give three subtitles: the line without an equals sign and the one starting with
    // // are dropped, and a leading space is accepted. The order of the file is kept, so 12.5
    // comes before 2.
    std::string const text = "12.5=Hello\nno equals here\n// 3=x\n 2=caf\xc3\xa9\n1,5=comma\n";
    std::vector<VideoSubtitle> const subtitles = ParseVideoSubtitles(text.data(), text.size());
    ASSERT_EQ(subtitles.size(), 3u);
    EXPECT_FLOAT_EQ(subtitles[0].startTime, 12.5f);
    EXPECT_EQ(subtitles[0].text, L"Hello");
    EXPECT_FLOAT_EQ(subtitles[1].startTime, 2.0f);
    EXPECT_EQ(subtitles[1].text, L"caf\u00e9");
    // Read as a C-locale decimal: the comma ends the number.
    EXPECT_FLOAT_EQ(subtitles[2].startTime, 1.0f);

    // The user's decimal comma changes nothing.
    GAME::Test::DecimalCommaLocale comma;
    ASSERT_TRUE(comma.Active());
    std::vector<VideoSubtitle> const again = ParseVideoSubtitles(text.data(), text.size());
    ASSERT_EQ(again.size(), 3u);
    EXPECT_FLOAT_EQ(again[0].startTime, 12.5f);
    EXPECT_FLOAT_EQ(again[2].startTime, 1.0f);
}

TEST_F(TheoraVideoPlayerTest, SubtitleFileNamesTable)
{
    EXPECT_EQ(VideoSubtitleFileName("videos/intro.ogv"), "videos/intro.txt");
    // A name needs something in front of its four-character extension; otherwise the answer is
    // empty, meaning no subtitle file.
    EXPECT_EQ(VideoSubtitleFileName("ab"), "");
    EXPECT_EQ(VideoSubtitleFileName(".ogv"), "");
    EXPECT_EQ(VideoSubtitleFileName("a.ogv"), "a.txt");
}

TEST_F(TheoraVideoPlayerTest, SubtitlesComeFromTheFileOrThePack)
{
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("videos/intro.txt"), std::string("1=from file\n")));
    auto player = MakePlayer();
    ASSERT_TRUE(player->Play(m_dir.File("videos/intro.ogv")));
    ASSERT_EQ(player->GetSubtitles().size(), 1u);
    EXPECT_EQ(player->GetSubtitles()[0].text, L"from file");

    // The pack holds the bare name intro.txt while Play is given videos/intro.ogv, so the lookup
    // in the pack leaves out the directory. The new list replaces the one read from the file.
    ASSERT_TRUE(GAME::Test::ZipWriter().AddDeflated("intro.txt", "2=from pack\n").Write(m_dir.File("pack.zip")));
    player->pack = m_dir.File("pack.zip");
    ASSERT_TRUE(player->Play("videos/intro.ogv"));
    ASSERT_EQ(player->GetSubtitles().size(), 1u);
    EXPECT_EQ(player->GetSubtitles()[0].text, L"from pack");

    // A two-character name neither underflows nor finds a file.
    EXPECT_TRUE(player->Play("ab"));
    EXPECT_TRUE(player->GetSubtitles().empty());
}

TEST_F(TheoraVideoPlayerTest, SubtitleShowsFadesAndIsReplaced)
{
    // Hello lives from 12.5 to about 18: half a second fading in, full strength until 17.5, then
    // half a second fading out. One and Two start a second apart, so Two arrives while One would
    // still be showing.
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("s.txt"), std::string("12.5=Hello\n20=One\n21=Two\n")));
    auto player = MakePlayer();
    player->style.lineHeight = 10;
    ASSERT_TRUE(player->Play(m_dir.File("s.ogv")));
    VideoRunUntil(*player, 12.4f);
    EXPECT_TRUE(player->GetShownSubtitles().empty());
    VideoRunUntil(*player, 12.5f);
    ASSERT_EQ(player->GetShownSubtitles().size(), 1u);
    EXPECT_EQ(player->GetShownSubtitles()[0].text, L"Hello");
    // Fades in over half a second, from the step it appears in.
    VideoRunUntil(*player, 12.85f);
    EXPECT_GT(player->GetShownSubtitles()[0].opacity, 0.5f);
    EXPECT_LT(player->GetShownSubtitles()[0].opacity, 1.0f);
    VideoRunUntil(*player, 17.4f);
    EXPECT_FLOAT_EQ(player->GetShownSubtitles()[0].opacity, 1.0f);
    VideoRunUntil(*player, 17.75f);
    ASSERT_EQ(player->GetShownSubtitles().size(), 1u);
    // A quarter second into the fade-out is half opacity. One step of 0.05 is worth 0.1, so the
    // tolerance lets the fade be a step early or late.
    EXPECT_NEAR(player->GetShownSubtitles()[0].opacity, 0.5f, 0.11f);
    VideoRunUntil(*player, 18.1f);
    EXPECT_TRUE(player->GetShownSubtitles().empty());

    VideoRunUntil(*player, 20.5f);
    ASSERT_EQ(player->GetShownSubtitles().size(), 1u);
    VideoRunUntil(*player, 21.05f);
    // One would have lasted until about 25.5; the arrival of Two ends it instead of stacking the
    // two.
    ASSERT_EQ(player->GetShownSubtitles().size(), 1u);
    EXPECT_EQ(player->GetShownSubtitles()[0].text, L"Two");
}

TEST_F(TheoraVideoPlayerTest, ClipWaitsForSixteenReadyFrames)
{
    auto player = MakePlayer();
    ASSERT_TRUE(player->Play("clip.ogv"));
    ASSERT_NE(m_clip, nullptr);
    EXPECT_TRUE(m_clip->GetTimer()->IsPaused());
    for (int ready = 0; ready < 16; ++ready) {
        m_clip->ready = ready;
        player->Update(16);
        EXPECT_TRUE(m_clip->GetTimer()->IsPaused()) << ready;
    }
    m_clip->ready = 16;
    player->Update(16);
    EXPECT_FALSE(m_clip->GetTimer()->IsPaused());
}

// Without sound there is no stream to report time: the frame time drives
// the clip and its subtitles instead.
TEST_F(TheoraVideoPlayerTest, ClipWithoutSoundFollowsTheFrameTime)
{
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("quiet.txt"), std::string("0.75=Quiet\n")));
    auto player = MakePlayer();
    m_manager->withSound = false;
    player->step = 0.0f;
    ASSERT_TRUE(player->Play(m_dir.File("quiet.ogv")));
    // Enough frames to start at the first Update, whose half second counts too: two calls of 500
    // ms make 1.0 second, past the subtitle's 0.75.
    m_clip->ready = 16;
    player->Update(500);
    player->Update(500);
    EXPECT_FLOAT_EQ(player->GetTotalTime(), 1.0f);
    EXPECT_FLOAT_EQ(m_clip->GetTimer()->GetTime(), 1.0f);
    ASSERT_EQ(player->GetShownSubtitles().size(), 1u);

    // With sound, only the stream's time counts.
    m_manager->withSound = true;
    ASSERT_TRUE(player->Play(m_dir.File("quiet.ogv")));
    player->Update(500);
    EXPECT_FLOAT_EQ(player->GetTotalTime(), 0.0f);
}

TEST_F(TheoraVideoPlayerTest, LetterboxOnATallerBackBuffer)
{
    GAME::Test::ScopedHeadlessDevice device(1920, 1200);
    auto player = MakePlayer(1280, 720, device.Get());
    ASSERT_TRUE(player->Play("clip.ogv"));
    // Comes after Play, which makes the clip, and before Update, which copies the frame into a
    // texture for Render to draw.
    m_clip->ShowFrame(1);
    player->Update(16);
    player->Render();
    // Scaling 1280 by 720 to a width of 1920 is a factor of 1.5 and gives a height of 1080. The
    // 120 rows left of 1200 become two bars of 60, the lower one starting at 60 + 1080 = 1140. The
    // picture is drawn first, then the bars.
    ASSERT_EQ(player->drawn.size(), 3u);
    EXPECT_TRUE(player->drawn[0].textured);
    EXPECT_EQ(player->drawn[0].rect.x, 0.0f);
    EXPECT_EQ(player->drawn[0].rect.y, 60.0f);
    EXPECT_EQ(player->drawn[0].rect.width, 1920.0f);
    EXPECT_EQ(player->drawn[0].rect.height, 1080.0f);
    for (int bar : {1, 2}) {
        EXPECT_FALSE(player->drawn[bar].textured);
        EXPECT_EQ(player->drawn[bar].rect.height, 60.0f);
        EXPECT_EQ(player->drawn[bar].rect.width, 1920.0f);
        EXPECT_EQ(player->drawn[bar].color.r, 0.0f);
        EXPECT_EQ(player->drawn[bar].color.a, 1.0f);
    }
    EXPECT_EQ(player->drawn[1].rect.y, 0.0f);
    EXPECT_EQ(player->drawn[2].rect.y, 1140.0f);
}

TEST_F(TheoraVideoPlayerTest, FrameCopyTable)
{
    // CopyVideoFrame is not told textureBytes: it works them out from pitch and width. The field
    // serves the size of the buffer and the failure text.
    struct Case
    {
        int frameBytes;
        int textureBytes;
        int pitch;
        std::vector<uint8_t> expected;
    };
    // A 2 x 2 frame whose bytes count up from 1; texture padding is 0xEE.
    Case const cases[] = {
        {4, 4, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {4, 3, 6, {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15}},
        {3, 4, 8, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
        {3, 3, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        // A pitch wider than the row: the padding stays untouched.
        {4, 4, 9, {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (Case const& c : cases) {
        TheoraVideoFrame frame;
        frame.width = 2;
        frame.height = 2;
        frame.bytesPerPixel = c.frameBytes;
        for (int i = 0; i < 4 * c.frameBytes; ++i)
            frame.pixels.push_back(uint8_t(i + 1));
        // Exactly the texture's bytes, so ASan sees any overrun.
        std::vector<uint8_t> texture(size_t(c.pitch) + size_t(2 * c.textureBytes), 0xEE);
        // A pitch of 9 on 2 pixels reads as 4 bytes per pixel.
        CopyVideoFrame(frame, texture.data(), c.pitch, 2, 2);
        // The last row ends with its pixels and has no padding, so pitch 9 needs 9 + 8 = 17 bytes.
        // Going from 4 bytes to 3 drops each pixel's fourth byte; going from 3 to 4 fills it with
        // 255.
        EXPECT_EQ(texture, c.expected) << c.frameBytes << " to " << c.textureBytes << " pitch " << c.pitch;
    }
}

class TheoraVideoPlayerEndToEndTest : public GAME::Test::SoundManagerFixture
{};

TEST_F(TheoraVideoPlayerEndToEndTest, TwoFrameClipReachesTextureAndStream)
{
    ASSERT_TRUE(Start());
    GAME::Test::ScopedHeadlessDevice device(64, 64);
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("clip.ogv"), GAME::Test::WriteVideoClip()));
    VideoTestPlayer player(nullptr, device.Get());
    player.sound = m_manager.get();
    player.realStep = true;
    ASSERT_TRUE(player.Play(m_dir.File("clip.ogv")));
    TheoraVideoClip* clip = player.GetClip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetWidth(), 16);
    EXPECT_NEAR(clip->GetDuration(), 2.0f / 25.0f, 1e-4f);
    // Decoding runs on its own, so the test polls, and each poll calls Update because that is what
    // moves the player on. Two frames can never reach the sixteen that a longer clip waits for,
    // yet this one has to start.
    EXPECT_TRUE(GAME::Test::WaitUntil([&] {
        player.Update(10);
        return !clip->GetTimer()->IsPaused() && m_control.CountCalls("StreamData") > 0;
    }));
    EXPECT_FALSE(clip->GetTimer()->IsPaused());
    EXPECT_GT(m_control.CountCalls("CreateStream"), 0);
    EXPECT_GT(m_control.CountCalls("StreamData"), 0);

    RenderTexture* texture = player.GetTexture(player.GetLastWritten());
    ASSERT_NE(texture, nullptr);
    int pitch = 0;
    uint8_t const* bits = texture->Lock(&pitch, 0);
    ASSERT_NE(bits, nullptr);
    // Frame 0's flat grey (luma 40), alpha opaque.
    EXPECT_NEAR(bits[0], 27, 4);
    EXPECT_EQ(bits[0], bits[1]);
    EXPECT_EQ(bits[3], 255);
    texture->Unlock();

    // Forgets the calls made during playback, so the list below holds those of Stop alone. The
    // sound must be stopped before it is destroyed.
    m_control.ClearCalls();
    player.Stop();
    EXPECT_EQ(m_control.CallNames({"Stop", "DestroySound"}), (std::vector<std::string>{"Stop", "DestroySound"}));
}

TEST_F(TheoraVideoPlayerEndToEndTest, DamagedClipsTable)
{
    std::vector<uint8_t> const whole = GAME::Test::WriteVideoClip();
    struct Case
    {
        char const* what;
        std::vector<uint8_t> bytes;
        bool opens;
    };
    std::vector<uint8_t> flipped = whole;
    for (size_t i = whole.size() - 30; i < whole.size(); i += 7)
        flipped[i] ^= 0x5A;
    Case const cases[] = {
        {"empty", {}, false},
        {"headers cut", std::vector<uint8_t>(whole.begin(), whole.begin() + 200), false},
        {"not ogg", std::vector<uint8_t>(300, 0x42), false},
        {"data cut", std::vector<uint8_t>(whole.begin(), whole.end() - 40), true},
        {"data damaged", flipped, true},
    };
    for (Case const& c : cases) {
        ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("bad.ogv"), c.bytes));
        TheoraVideoPlayer player;
        EXPECT_EQ(player.Play(m_dir.File("bad.ogv")), c.opens) << c.what;
        if (!c.opens)
            continue;
        // The decoder stops where the stream breaks, and the clip ends
        // there: it is shorter than the whole clip's two frames.
        TheoraVideoClip* clip = player.GetClip();
        EXPECT_TRUE(GAME::Test::WaitUntil([&] { return clip->HasDecodedAll(); })) << c.what;
        // Asked once decoding has ended, when the break has been found. A whole clip lasts 0.08
        // seconds; the margin of 0.0001 keeps a rounding error from passing as a lost frame.
        EXPECT_LT(clip->GetDuration(), 2.0f / 25.0f - 1e-4f) << c.what;
        player.Update(10);
        player.Stop();
    }
}

// Pictures the game is done with are filled again by the decoder: a clip
// played through shows every frame's own picture, from no more buffers than
// its queue holds and two (the one shown, the one being decoded).
TEST(OggVideoClipTest, FramesFilledAgainShowTheirOwnPictures)
{
    GAME::Test::VideoClipShape shape;
    shape.frames = 12;
    shape.audioSeconds = 0.0f;
    // Passed as the queue length, so the twelve frames have to share at most 2 + 2 = 4 buffers.
    int const queued = 2;
    std::unique_ptr<TheoraVideoClip> clip = OpenOggVideoClip(GAME::Test::WriteVideoClip(shape), queued, nullptr);
    ASSERT_NE(clip, nullptr);
    // Frame f is flat, luma 40 + 60 f (mod 180): grey 28, 98 or 168.
    int const greys[] = {28, 98, 168};
    std::set<uint8_t const*> buffers;
    int last = -1;
    auto const deadline = std::chrono::steady_clock::now() + GAME::Test::kWaitLimit;
    while (last < shape.frames - 1 && std::chrono::steady_clock::now() < deadline) {
        // Aims at the middle of the next frame, 0.5 / fps for frame 0 and 1.5 / fps for frame 1,
        // so that rounding cannot land on a neighbour.
        clip->GetTimer()->Seek((float(last + 1) + 0.5f) / float(shape.fps));
        TheoraVideoFrame const* frame = clip->GetNextFrame();
        if (frame == nullptr || frame->number == last) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(frame->number, last + 1);
        last = frame->number;
        buffers.insert(frame->GetData());
        ASSERT_EQ(frame->pixels.size(), size_t(shape.width) * size_t(shape.height) * 4);
        // Video-range luma becomes grey by (luma - 16) * 255 / 219: 40 gives 27.9, 100 gives 97.8
        // and 160 gives 167.7. Neighbouring frames lie at least 70 apart, so a picture left from
        // the frame before cannot pass within 4.
        EXPECT_LE(std::abs(int(frame->pixels[0]) - greys[last % 3]), 4) << "frame " << last;
        EXPECT_EQ(frame->pixels[frame->pixels.size() - 4], frame->pixels[0]) << "frame " << last;
    }
    EXPECT_EQ(last, shape.frames - 1);
    EXPECT_LE(buffers.size(), size_t(queued + 2));
}

} // namespace
} // namespace GAME
