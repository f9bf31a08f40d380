#pragma once

namespace GAME {

// Measures frame times against one of the engine clocks, optionally smoothed
// over the last ten frames. Each timer is used by the thread of its owner.
class Timer
{
public:
    virtual ~Timer() = default;

    // Starts measuring again from now, forgetting the smoothing.
    void Reset();
    // Takes the time since the previous update as the frame time; with
    // `smooth`, the mean of the last (up to) ten frame times. Updating without
    // smoothing forgets the earlier frame times.
    void Update(bool smooth);
    // The frame time of the last update.
    int GetElapsedTime() const { return static_cast<int>(m_delta); }
    // Time since construction or the last Reset.
    int GetTotalElapsedTime() const;

    // Milliseconds of the machine counter, wrapping at 32 bits.
    static unsigned GetTime();

protected:
    Timer() = default;
    Timer(Timer const&) = default;
    Timer& operator=(Timer const&) = default;

    // The clock reading, in milliseconds.
    virtual int GetInternalTime() const = 0;

private:
    static constexpr unsigned kRingSize = 10;

    int m_start = 0;
    int m_previous = 0;
    int m_current = 0;
    unsigned m_delta = 0;
    unsigned m_fill = 0;
    unsigned m_ringIndex = 0;
    int m_ring[kRingSize] = {};
};

// A timer on system time (real time as of the frame).
class SystemTimer : public Timer
{
public:
    SystemTimer() { Reset(); }

protected:
    int GetInternalTime() const override;
};

// A timer on game time: stands still while the game is paused and runs at
// the time scale.
class GameTimer : public Timer
{
public:
    GameTimer() { Reset(); }

protected:
    int GetInternalTime() const override;
};

} // namespace GAME
