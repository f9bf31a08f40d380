#pragma once

#include "core/Vec2.h"

#include <cstddef>
#include <string>
#include <vector>

namespace GAME {

class GraphicsCanvas;
class GraphicsTexture;

// A short-lived animation drawn over the game view. Main thread only.
class OverlayActivity
{
public:
    // Virtual: the manager deletes its activities through this class.
    virtual ~OverlayActivity() = default;
    virtual void Update(int elapsed) = 0;
    virtual void Render(GraphicsCanvas& canvas) const = 0;
    bool Finished() const { return m_finished; }

protected:
    OverlayActivity() = default;
    OverlayActivity(OverlayActivity const&) = delete;
    OverlayActivity& operator=(OverlayActivity const&) = delete;

    bool m_finished = false;
};

// The activities in order of addition; owns them.
class OverlayActivityManager
{
public:
    OverlayActivityManager() = default;
    ~OverlayActivityManager() { Clear(); }
    OverlayActivityManager(OverlayActivityManager const&) = delete;
    OverlayActivityManager& operator=(OverlayActivityManager const&) = delete;

    void AddActivity(OverlayActivity* activity) { m_activities.push_back(activity); }
    // Removes every entry of `activity` without deleting it.
    void RemoveActivity(OverlayActivity* activity);
    // Both skip the finished activities, which stay listed. An activity may
    // add others or remove itself from inside either; one added is reached
    // in the same walk.
    void Update(int elapsed);
    void Render(GraphicsCanvas& canvas) const;
    void Clear();
    size_t GetNumActivities() const { return m_activities.size(); }

private:
    static constexpr ptrdiff_t kNotWalking = -1;

    std::vector<OverlayActivity*> m_activities;
    // The entry Update or Render is at, kept in step when entries are
    // removed during the walk.
    mutable ptrdiff_t m_walkIndex = kNotWalking;
};

// Two map pictures alternating every 500 ms while a ship picture crosses
// from its start to its end point over five seconds.
class BoatOverlayActivity : public OverlayActivity
{
public:
    static constexpr int kDuration = 5000;
    static constexpr int kFlipInterval = 500;

    // The pictures from the engine's test folder.
    BoatOverlayActivity();
    BoatOverlayActivity(std::string const& firstMap, std::string const& secondMap, std::string const& ship);
    ~BoatOverlayActivity() override;

    void Update(int elapsed) override;
    void Render(GraphicsCanvas& canvas) const override;

    // The map picture on show now: 0 the first, 1 the second.
    int GetShownMap() const { return (m_elapsed / kFlipInterval) % 2 != 0 ? 0 : 1; }
    Vec2 GetShipPosition() const;

private:
    int m_elapsed = 0;
    GraphicsTexture const* m_maps[2] = {};
    GraphicsTexture const* m_ship = nullptr;
};

} // namespace GAME
