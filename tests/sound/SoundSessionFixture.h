#pragma once

#include "core/ObjectManager.h"
#include "core/Rand.h"
#include "engine/Engine.h"
#include "resources/DatabaseArchive.h"
#include "sound/Jukebox.h"
#include "tests/sound/SoundFixture.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/ObjectCleanup.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace GAME::Test {

// The engine's own sound manager over the headless module, a database of
// records the test writes (sound packs, playlists) and the jukebox, with the
// frame order of the engine: the sound manager's update, the jukebox's, then
// the deferred object deletions. Every WAV the test writes has its own
// length, so the plug-in's log says which file a sound object plays.
class SoundSessionFixture : public SoundManagerFixture
{
protected:
    SoundSessionFixture()
    {
        ObjectManager::Destroy();
        SeedRand(1);
    }
    ~SoundSessionFixture() override
    {
        Jukebox::Get()->Clean();
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        DestroyEveryObject();
        Jukebox::Destroy();
        if (m_started)
            m_manager = engine.ExchangeSoundManager(std::move(m_held));
        engine.SetDatabaseArchive(nullptr);
    }

    // A WAV of its own length (1000 ms plus 10 ms per file written before).
    std::string Wav(std::string const& name)
    {
        auto found = m_lengths.find(name);
        if (found != m_lengths.end())
            return name;
        int const ms = 1000 + 10 * static_cast<int>(m_lengths.size());
        EXPECT_TRUE(WriteFileContents(m_dir.File(name), WavFileBytes(44100, 1, 16, uint32_t(44100 * ms / 1000))));
        m_lengths[name] = ms;
        return name;
    }
    // The records go into the engine's database; the manager goes to the
    // engine.
    void StartWith(ArzWriter const& records)
    {
        ASSERT_FALSE(m_started) << "once per test";
        m_bytes = records.Build();
        ASSERT_TRUE(m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())));
        engine.SetDatabaseArchive(&m_database);
        ASSERT_TRUE(Start());
        m_manager->SetEarsPosition(WorldVec3(west, Vec3()));
        m_held = engine.ExchangeSoundManager(std::move(m_manager));
        m_started = true;
    }
    SoundManager& Sound() { return *engine.GetSoundManager(); }

    void Step(int ms)
    {
        Sound().Update(ms, nullptr);
        Jukebox::Get()->Update(ms);
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    }

    // The file a sound object plays, by its length; "" for none known.
    std::string FileOf(int sound) const
    {
        int const length = m_control.GetSoundInfo(sound).lengthMs;
        for (auto const& [name, ms] : m_lengths) {
            if (ms == length)
                return name;
        }
        return "";
    }
    // The files of the "Play" calls since the log was last cleared, in order.
    std::vector<std::string> Played() const
    {
        std::vector<std::string> files;
        for (HeadlessSoundCall const& call : m_control.Calls()) {
            if (std::string(call.name) == "Play")
                files.push_back(FileOf(call.sound));
        }
        return files;
    }
    // The sound objects of the "Play" calls since the log was last cleared.
    std::vector<int> PlayedSounds() const
    {
        std::vector<int> sounds;
        for (HeadlessSoundCall const& call : m_control.Calls()) {
            if (std::string(call.name) == "Play")
                sounds.push_back(call.sound);
        }
        return sounds;
    }
    // Ends every living sound object of this file.
    void End(std::string const& file)
    {
        for (int sound = 1; sound < 4096; ++sound) {
            HeadlessSoundInfo const info = m_control.GetSoundInfo(sound);
            if (info.alive != 0 && FileOf(sound) == file)
                m_control.EndSound(sound);
        }
    }
    // Steps in `ms` frames until a "Play" of the file shows; the time it took,
    // or -1 when it did not within `limitMs`.
    int StepsUntilPlayed(std::string const& file, int ms, int limitMs)
    {
        m_control.ClearCalls();
        for (int t = ms; t <= limitMs; t += ms) {
            Step(ms);
            for (std::string const& played : Played()) {
                if (played == file)
                    return t;
            }
        }
        return -1;
    }

    std::map<std::string, int> m_lengths;
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
    std::unique_ptr<SoundManager> m_held;
    bool m_started = false;
};

} // namespace GAME::Test
