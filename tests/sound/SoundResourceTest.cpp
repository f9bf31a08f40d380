/*
 * Checks how a sound resource accepts or refuses an image, when it loads one from disk, how the
 * manager's memory count follows, and how the RIFF functions walk good and broken images. The
 * resource tests share a fixture that mounts a temporary folder as a file source and gets
 * resources by name from a manager. The RIFF tests need none of that: they build images as byte
 * strings and call RIFFGetChunk or RIFFGetWAVData directly. Their out parameters are checked after
 * failed lookups as well as after good ones.
 */
#include "sound/SoundResource.h"

#include "resources/FileSystem.h"
#include "resources/ResourceLoader.h"
#include "resources/ResourceManager.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestResource.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace GAME {
namespace {

using GAME::Test::RiffChunk;
using GAME::Test::WavFileBytes;
using GAME::Test::WavFormatChunk;

// Shifting puts the low byte first on every host, as RIFF stores its sizes: U32(100) gives the
// bytes 64 00 00 00 in hex.
std::string U32(uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(char(value >> (8 * i)));
    return bytes;
}

// A manager of sound resources over a loader whose thread is not started.
class SoundResourceTest : public testing::Test
{
protected:
    SoundResourceTest() : m_loader(1), m_sounds("- SoundResourceManager", &m_loader)
    {
        m_engine.SetFileSystem(&m_fileSystem);
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().string().c_str(), nullptr, false, false, false);
    }
    ~SoundResourceTest() override
    {
        // The resources go first, while the engine still has its file system. The engine's pointer
        // is cleared next, because m_fileSystem is declared after m_engine and so is destroyed
        // before it.
        m_sounds.DestroyAllResources();
        m_engine.SetFileSystem(nullptr);
    }

    SoundResource& Make(std::string const& name)
    {
        // The tests call changing methods such as Initialize and Destroy, so the const is cast
        // away. The reference needs LoadResource to return a resource, not null.
        return *const_cast<SoundResource*>(static_cast<SoundResource const*>(m_sounds.LoadResource(name)));
    }

    // The order of these members matters: m_sounds is given the address of m_loader, so it is
    // built after it and destroyed before it.
    GAME::Test::TempDir m_dir;
    GAME::Test::RecordingEngine m_engine;
    FileSystem m_fileSystem;
    GAME::Test::ResourceHooksScope m_hooks;
    ResourceLoader m_loader;
    ResourceManager<SoundResource> m_sounds;
};

TEST_F(SoundResourceTest, ImagesByMagicTable)
{
    struct Case
    {
        char const* name;
        std::string bytes;
        Resource::InitResult result;
    };
    // Only the first bytes decide: "OggS" followed by 20 zero bytes is no playable stream and is
    // still taken. "RIF" is one byte short of a four-byte magic and is refused.
    Case const cases[] = {
        {"wave", WavFileBytes(8000, 1, 8, 10), Resource::INIT_SUCCESS},
        {"ogg", std::string("OggS") + std::string(20, '\0'), Resource::INIT_SUCCESS},
        {"mp3", std::string("ID3\x03") + std::string(20, '\0'), Resource::INIT_NOT_INITIALIZED},
        {"three bytes", "RIF", Resource::INIT_NOT_INITIALIZED},
        {"empty", "", Resource::INIT_NOT_INITIALIZED},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SoundResource& sound = Make(c.name);
        EXPECT_EQ(sound.Initialize(c.name, c.bytes.data(), int(c.bytes.size())), c.result);
        bool const taken = c.result == Resource::INIT_SUCCESS;
        // An ASSERT, because the memcmp below must not be given a null image.
        ASSERT_EQ(sound.GetSoundImage(false) != nullptr, taken);
        if (taken) {
            EXPECT_EQ(std::memcmp(sound.GetSoundImage(false), c.bytes.data(), c.bytes.size()), 0);
        }
        // The size is kept even for a refused image; only held images count.
        EXPECT_EQ(sound.GetSystemMemoryUsage(), unsigned(std::strlen(c.name) + c.bytes.size() + sizeof(SoundResource)));
        EXPECT_EQ(m_sounds.GetMemoryUsage(), taken ? c.bytes.size() : 0u);
        sound.Destroy();
        EXPECT_EQ(m_sounds.GetMemoryUsage(), 0u);
    }
    SoundResource& null = Make("null");
    // The claimed 16 bytes must not be read when the image pointer is null.
    EXPECT_EQ(null.Initialize("null", nullptr, 16), Resource::INIT_NOT_INITIALIZED);
}

TEST_F(SoundResourceTest, SecondInitializeChangesTheCountByTheDifference)
{
    SoundResource& sound = Make("a.wav");
    std::string const big = WavFileBytes(8000, 1, 16, 100);
    std::string const small = WavFileBytes(8000, 1, 16, 10);
    // With a 44-byte header and 2 bytes a frame, the images are 244 and 64 bytes. The second
    // Initialize must take the count from 244 to 64, not add up to 308.
    ASSERT_EQ(sound.Initialize("a.wav", big.data(), int(big.size())), Resource::INIT_SUCCESS);
    ASSERT_EQ(m_sounds.GetMemoryUsage(), big.size());
    ASSERT_EQ(sound.Initialize("a.wav", small.data(), int(small.size())), Resource::INIT_SUCCESS);
    EXPECT_EQ(m_sounds.GetMemoryUsage(), small.size());
    // Going back to the default state drops the image and takes its bytes off the manager's count.
    sound.InitializeDefault();
    EXPECT_EQ(m_sounds.GetMemoryUsage(), 0u);
    EXPECT_EQ(sound.GetSoundImage(false), nullptr);
}

TEST_F(SoundResourceTest, LoadResourceLoadsNothingUntilAsked)
{
    std::string const bytes = WavFileBytes(22050, 2, 16, 50);
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("a.wav"), bytes));
    SoundResource& sound = Make("a.wav");
    // With false, GetSoundImage only reports what is already held; with true it loads the file
    // first. The later calls with false therefore see the image that the true call brought in.
    EXPECT_EQ(sound.GetSoundImage(false), nullptr);
    ASSERT_NE(sound.GetSoundImage(true), nullptr);
    EXPECT_EQ(sound.GetDataSize(), bytes.size());
    unsigned size = 0;
    EXPECT_EQ(RIFFGetWAVData(sound.GetSoundImage(false), sound.GetDataSize(), size),
              static_cast<uint8_t const*>(sound.GetSoundImage(false)) + 44);
    EXPECT_EQ(size, 50u * 4u);
}

TEST(RIFFChunks, CanonicalWaveDataFollowsTheFortyFourByteHeader)
{
    std::string const wave = WavFileBytes(44100, 2, 16, 7);
    unsigned size = 0;
    void const* data = RIFFGetWAVData(wave.data(), unsigned(wave.size()), size);
    EXPECT_EQ(data, wave.data() + 44);
    uint32_t stored = 0;
    // The header is 12 bytes of RIFF and form, 24 of the format chunk and 8 of the data chunk's
    // own header, so the data size stands at byte 40. Seven frames of 4 bytes make 28.
    std::memcpy(&stored, wave.data() + 40, 4);
    EXPECT_EQ(size, stored);
    EXPECT_EQ(size, 28u);
}

TEST(RIFFChunks, BrokenImagesTable)
{
    std::string const format = WavFormatChunk(8000, 1, 8);
    // The body begins with the four letters of the form, so the stored size counts them too.
    auto riff = [](std::string const& body) { return "RIFF" + U32(uint32_t(body.size())) + body; };
    struct Case
    {
        char const* name;
        std::string image;
    };
    Case const cases[] = {
        {"no WAVE form", riff("AVI " + format + RiffChunk("data", "abcd"))},
        {"no fmt", riff("WAVE" + RiffChunk("data", "abcd"))},
        {"no data", riff("WAVE" + format + RiffChunk("LIST", "xy"))},
        // The size claims more than the image holds.
        {"data past the end", riff("WAVE" + format + "data" + U32(100) + "abcd")},
        // 8 + size wraps a 32-bit walk back to the start of the image.
        {"wrapping size", riff("WAVE" + format + "junk" + U32(0xFFFFFFF8u) + RiffChunk("data", "abcd"))},
        {"truncated header", riff("WAVE" + format + "dat")},
        {"form cut off", "RIFF" + U32(4) + "WA"},
        {"not RIFF", "RIFX" + U32(4) + "WAVE" + format + RiffChunk("data", "abcd")},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A value no case could produce: a failed lookup must leave the caller's size as it was.
        unsigned size = 12345;
        EXPECT_EQ(RIFFGetWAVData(c.image.data(), unsigned(c.image.size()), size), nullptr);
        EXPECT_EQ(size, 12345u);
    }
    unsigned size = 0;
    EXPECT_EQ(RIFFGetWAVData(nullptr, 100, size), nullptr);
}

TEST(RIFFChunks, WalkTable)
{
    // An odd-sized chunk takes no pad byte.
    std::string const image =
        "RIFF" + U32(4 + 9 + 8 + 8) + "WAVE" + RiffChunk("odd ", "x") + RiffChunk("LIST", "12345678");
    struct Case
    {
        char const* id;
        unsigned length;
        bool found;
        unsigned offset;
        unsigned size;
    };
    // The walk behind these numbers: RIFF is reported with its form only, 4 bytes at 8, so the
    // next header is at 12. The data of "odd " is at 20, the LIST header follows at 21 with its
    // data at 29, and the image ends at 37. After a miss, size is that of the last chunk passed: 8
    // for LIST, or 1 for "odd " when the image is cut to 27 bytes.
    Case const cases[] = {
        {"RIFF", unsigned(image.size()), true, 8, 4},
        {"odd ", unsigned(image.size()), true, 20, 1},
        {"LIST", unsigned(image.size()), true, 29, 8},
        // The chunks run exactly to the end without one.
        {"data", unsigned(image.size()), false, 0, 8},
        // The LIST header no longer fits.
        {"LIST", unsigned(image.size()) - 10, false, 0, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.id);
        unsigned offset = 0;
        unsigned size = 0;
        char id[5] = {};
        // Copying the letters as bytes gives the number the same byte order as an id read from the
        // image in place.
        std::memcpy(id, c.id, 4);
        uint32_t fourcc = 0;
        std::memcpy(&fourcc, id, 4);
        EXPECT_EQ(RIFFGetChunk(image.data(), c.length, fourcc, offset, size), c.found);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(size, c.size);
    }
    unsigned offset = 0;
    unsigned size = 0;
    EXPECT_FALSE(RIFFGetChunk(nullptr, 10, FourCC("RIFF"), offset, size));
}

} // namespace
} // namespace GAME
