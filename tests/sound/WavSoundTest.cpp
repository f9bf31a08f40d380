#include "sound/SoundManager.h"

#include "tests/sound/SoundFixture.h"
#include "tests/support/StrangersFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

namespace GAME {
namespace {

// The mixing stand-in device: what plays lands in a 16-bit 44100 Hz stereo
// WAV file, written when the device closes.
class WavSoundTest : public GAME::Test::SoundManagerFixture
{
protected:
    // Peak of the file's samples, 0 to 1; the data's size in `bytes`.
    float Peak(std::string const& file, unsigned& bytes)
    {
        std::optional<std::string> const contents = GAME::Test::ReadFileContents(file);
        EXPECT_TRUE(contents.has_value());
        std::string const image = contents.value_or(std::string());
        if (image.size() < 44)
            return -1.0f;
        unsigned size = 0;
        auto const* data = static_cast<uint8_t const*>(RIFFGetWAVData(image.data(), unsigned(image.size()), size));
        EXPECT_NE(data, nullptr);
        EXPECT_EQ(image.substr(20, 16), GAME::Test::WavFormatChunk(44100, 2, 16).substr(8));
        bytes = size;
        int peak = 0;
        for (unsigned i = 0; data != nullptr && i + 1 < size; i += 2) {
            int16_t sample = 0;
            std::memcpy(&sample, data + i, 2);
            peak = std::max(peak, std::abs(int(sample)));
        }
        return float(peak) / 32767.0f;
    }
};

TEST_F(WavSoundTest, VolumeAndDistanceReachTheFileTable)
{
    struct Case
    {
        char const* name;
        bool threeD;
        float distance;
        float expected;
    };
    // A tone of amplitude 0.5 at the default volume 0.8; a 3D sound falls
    // off as near / distance past its near distance of 5.5.
    Case const cases[] = {
        {"flat", false, 0.0f, 0.4f},
        {"near", true, 2.0f, 0.4f},
        {"eleven units", true, 11.0f, 0.2f},
        {"beyond far", true, 150.0f, 0.0f},
    };
    GAME::Test::SoundControl wav("wavsound");
    ASSERT_TRUE(wav.IsValid());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const file = m_dir.File(std::string(c.name) + ".wav");
        wav.Reset();
        wav.SetClock(0);
        wav.SetWavOutput(file);
        ASSERT_TRUE(Start("wavsound"));
        m_manager->SetEarsPosition(WorldVec3(west, Vec3()));
        SoundDescriptor d = LoadWav("tone.wav", 1000);
        d.position = WorldVec3(west, Vec3(c.distance, 0.0f, 0.0f));
        ASSERT_TRUE(c.threeD ? m_manager->Play3D(d, true) : m_manager->Play2D(d, true));
        Frames(1);
        wav.SetClock(500);
        Frames(1);
        m_manager->Shutdown();
        unsigned bytes = 0;
        EXPECT_NEAR(Peak(file, bytes), c.expected, 0.02f);
        EXPECT_EQ(bytes, 22050u * 4u) << "half a second of stereo frames";
    }
}

TEST_F(WavSoundTest, FloatStreamIsMixedAtItsVoiceVolume)
{
    GAME::Test::SoundControl wav("wavsound");
    std::string const file = m_dir.File("voice.wav");
    wav.SetClock(0);
    wav.SetWavOutput(file);
    ASSERT_TRUE(Start("wavsound"));
    GetOptions().SetFloat(Options::voiceVolume, 0.5f);
    std::vector<float> block(44100, 0.6f);
    m_manager->PlayExternalStream(SoundManager::EXT_STREAM_VOICE, block.data(), int(block.size()), 1, 44100);
    Frames(1);
    wav.SetClock(250);
    Frames(1);
    EXPECT_NEAR(m_manager->GetExternalStreamTime(SoundManager::EXT_STREAM_VOICE), 0.25f, 0.001f);
    m_manager->Shutdown();
    unsigned bytes = 0;
    EXPECT_NEAR(Peak(file, bytes), 0.3f, 0.01f);
}

// In a folder every account may write, another account's link at the
// output's name, leading to a file of the player's, is not followed: the
// mix is not written, and the game goes on.
TEST_F(WavSoundTest, AnotherAccountsLinkAtTheOutputsNameIsNotFollowed)
{
    GAME::Test::SoundControl wav("wavsound");
    GAME::Test::StrangersFolder shared(m_dir.Path().string());
    ASSERT_TRUE(shared.LinkToPlayersFile(shared.File("out.wav")));
    wav.SetClock(0);
    wav.SetWavOutput(shared.File("out.wav"));
    ASSERT_TRUE(Start("wavsound"));
    Frames(1);
    m_manager->Shutdown();
    EXPECT_TRUE(shared.PlayersFilesAreAsTheyWere());
    EXPECT_TRUE(std::filesystem::is_symlink(shared.File("out.wav")));
    // Refused in one line, the file calls' own with the reason.
    EXPECT_EQ(engine.CountLogged(shared.File("out.wav")), 1u);
}

} // namespace
} // namespace GAME
