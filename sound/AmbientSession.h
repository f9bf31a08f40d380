#pragma once

#include "core/Object.h"
#include "sound/SoundManager.h"

#include <string>
#include <vector>

namespace GAME {

class LoadTable;

// One ambient playlist of an area: a looping background sound and three
// pools of one-shots (frequent, moderate, unique) played around the listener
// after random pauses, from the day or the night keys of its record. The
// jukebox fades it in and out and ticks it; a change between day and night
// loads a fresh session of the same record. Main thread only.
class AmbientSession : public Object
{
    RTTI_DECLARE_CLASS(AmbientSession)

public:
    static constexpr unsigned kMaxPoolEntries = 30;
    static constexpr int kTickMs = 250;
    static constexpr int kLeaveFadeMs = 1000;

    AmbientSession();
    // Fades out what still plays and lets the samples go.
    ~AmbientSession() override;
    AmbientSession(AmbientSession const&) = delete;
    AmbientSession& operator=(AmbientSession const&) = delete;

    void Load(LoadTable const& table) override;

    // Adds the elapsed time; every kTickMs or more the pools run with the
    // time gathered.
    void Advance(int elapsedMs);
    void Tick(int elapsedMs);
    // 0 to 1: the volumes of the loop and of the one-shots playing.
    void SetFade(float fade);
    float GetFade() const { return m_fade; }
    int GetTickTimer() const { return m_tickTimer; }

    void SetDebug(bool debug) { m_debug = debug; }
    std::string const& GetRecordName() const { return m_recordName; }
    void SetRecordName(std::string const& name) { m_recordName = name; }
    bool IsDay() const { return m_isDay; }
    void AddStatisticText(std::vector<std::string>& lines) const;

    enum Pool
    {
        POOL_FREQUENT = 0,
        POOL_MODERATE = 1,
        POOL_UNIQUE = 2,
    };
    size_t GetPoolSize(Pool pool) const { return m_pools[pool].entries.size(); }
    int GetCountdown(Pool pool) const { return m_pools[pool].countdown; }
    SoundDescriptor const& GetLoop() const { return m_loop; }

private:
    struct Entry
    {
        SoundDescriptor sound;
        bool force2d = false;
    };
    struct OneShotPool
    {
        char const* label = "";
        bool ensureLoaded = true;
        std::vector<Entry> entries;
        SoundDescriptor current;
        int countdown = 0;
        int minSeconds = 0;
        int maxSeconds = 0;
        float volume = 0.0f;
    };

    void LoadPool(LoadTable const& table, OneShotPool& pool, Pool which, bool night);
    void UpdateLoop();
    void TickPool(OneShotPool& pool, int elapsedMs);
    int DrawPause(OneShotPool const& pool) const;

    bool m_debug = false;
    SoundDescriptor m_loop;
    std::string m_loopFile;
    float m_loopVolume = 0.0f;
    OneShotPool m_pools[3];
    float m_fade = 0.0f;
    int m_tickTimer = 0;
    std::string m_recordName;
    bool m_isDay = true;
};

} // namespace GAME
