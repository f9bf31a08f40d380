/*
 * Checks the parts of the sound code that work without a device: the loop count and defaults of
 * the base stream, and the callbacks through which streamed files are opened, moved and read. The
 * stream tests use a class that adds nothing but an empty volume setter, so they see the base's
 * own behaviour. The callback tests give the engine a file system holding one 100-byte file. Each
 * of its bytes equals its position, so the data read shows where a read began.
 */
#include "sound/SoundSystem.h"

#include "resources/FileSystem.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>

namespace GAME {
namespace {

// A stream that supplies only what the base leaves open.
class PlainStream final : public SoundStream
{
public:
    PlainStream() : SoundStream(false) {}
    void SetVolume(float) override {}
};

TEST(Sound, LoopCountTable)
{
    struct Case
    {
        int count;
        int returned;
        int after;
    };
    // A count of -1 is not counted down and reports 1, so a caller that goes on while the result
    // is above 0 loops without end. Other counts drop by one and report the new value: 2 gives 1,
    // 1 gives 0.
    for (Case const c : {Case{-1, 1, -1}, Case{2, 1, 1}, Case{1, 0, 0}, Case{0, -1, -1}}) {
        PlainStream stream;
        stream.SetLoopCount(c.count);
        EXPECT_EQ(stream.DecLoopCount(), c.returned) << c.count;
        EXPECT_EQ(stream.GetLoopCount(), c.after) << c.count;
    }
}

TEST(Sound, BaseStreamRefusesDataAndNeverPlays)
{
    PlainStream stream;
    EXPECT_EQ(stream.GetType(), Sound::TYPE_STREAM);
    EXPECT_EQ(stream.GetLoopCount(), 1);
    float const samples[2] = {0.5f, 0.5f};
    uint8_t const bytes[2] = {1, 2};
    // The pointer's type picks the overload, so both the float and the byte form are checked.
    EXPECT_FALSE(stream.StreamData(samples, 2, 2, 44100));
    EXPECT_FALSE(stream.StreamData(bytes, 2, 1, 44100));
    stream.Play();
    EXPECT_FALSE(stream.IsPlaying());
    EXPECT_FALSE(stream.IsPaused());
    EXPECT_EQ(stream.GetStreamTime(), 0.0f);
    EXPECT_EQ(stream.GetBytesWritten(), 0u);
    // No real length is negative, so finding -7 again shows that GetTime wrote nothing.
    int length = -7;
    stream.GetTime(&length, nullptr);
    EXPECT_EQ(length, -7);
}

// The engine's file callbacks over a 100-byte file.
class SoundFileCallbacks : public testing::Test
{
protected:
    SoundFileCallbacks()
    {
        m_engine.SetFileSystem(&m_fileSystem);
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().string().c_str(), nullptr, false, false, false);
        std::string bytes;
        for (int i = 0; i < 100; ++i)
            bytes.push_back(char(i));
        EXPECT_TRUE(GAME::Test::WriteFileContents(m_dir.File("music.ogg"), bytes));
    }
    // The file system is destroyed before the engine, so the engine must let go of it here.
    ~SoundFileCallbacks() override { m_engine.SetFileSystem(nullptr); }

    GAME::Test::TempDir m_dir;
    GAME::Test::RecordingEngine m_engine;
    FileSystem m_fileSystem;
};

TEST_F(SoundFileCallbacks, SeekAndReadTable)
{
    void* handle = nullptr;
    ASSERT_EQ(SoundSystem::StreamOpenCallback("music.ogg", &handle), 1u);
    ASSERT_NE(handle, nullptr);
    // The rows run in order on one handle, each from where the last one ended. Origin 0 counts
    // from the start, 1 from the current position, and 2 back from the end, so (10, 2) gives 90.
    // Results are held within 0 to 100: 60 on from 70 stops at 100, and (200, 2) stops at 0. A
    // read of 50 at 80 returns the 20 bytes that are left.
    struct Step
    {
        char op;
        int a;
        int b;
        int result;
        int position;
    };
    // 's' seeks (offset, origin), 'r' reads a bytes.
    Step const steps[] = {
        {'s', 10, 2, 90, 90}, {'s', 200, 2, 0, 0},     {'s', 80, 0, 80, 80},  {'r', 50, 0, 20, 100},
        {'r', 50, 0, 0, 100}, {'s', 500, 0, 100, 100}, {'s', -30, 1, 70, 70}, {'s', 60, 1, 100, 100},
        {'s', -5, 0, 0, 0},   {'s', -500, 1, 0, 0},    {'s', 7, 9, 0, 0},     {'s', -50, 2, 100, 100},
        {'s', 3, 0, 3, 3},    {'r', 4, 0, 4, 7},
    };
    std::array<uint8_t, 64> buffer{};
    for (Step const& step : steps) {
        SCOPED_TRACE(testing::Message() << step.op << " " << step.a << " " << step.b);
        int const result = step.op == 's' ? SoundSystem::StreamSeekCallback(handle, step.a, step.b)
                                          : SoundSystem::StreamReadCallback(handle, buffer.data(), unsigned(step.a));
        EXPECT_EQ(result, step.result);
        EXPECT_EQ(SoundSystem::StreamTellCallback(handle), step.position);
    }
    // The last row read four bytes from position 3, so the buffer starts with 3, 4, 5, 6.
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[3], 6);
    SoundSystem::StreamCloseCallback(handle);

    // A marker that is never dereferenced: a failed open must return 0 and leave the caller's
    // handle alone.
    void* missing = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(SoundSystem::StreamOpenCallback("none.ogg", &missing), 0u);
    EXPECT_EQ(missing, reinterpret_cast<void*>(0x1));
}

} // namespace
} // namespace GAME
