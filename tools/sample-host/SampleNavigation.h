#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
class Entity;
class World;
}

// The level file's chunk of navigation data.
constexpr uint32_t kSampleNavigationChunk = 28;

// The host's navigation: the start level carries a blob the tile builder made
// of a floor with a wall across it, and one agent walks through the crowd from
// one side of the wall to a goal behind it. Main thread.
class SampleNavigation
{
public:
    SampleNavigation();
    ~SampleNavigation();
    SampleNavigation(SampleNavigation const&) = delete;
    SampleNavigation& operator=(SampleNavigation const&) = delete;

    // The blob of the start level (region offset 0): empty when the builder
    // made nothing.
    static std::vector<uint8_t> MakeLevelBlob();

    // Once the start level's blob has joined the navigation core, sends the
    // agent off; then notes the frame it arrives. Call after each engine
    // update.
    void Frame(GAME::World& world, int frame);
    // Takes the agent out of the crowd and gives it back to the object
    // manager; before the engine shuts down.
    void Finish();

    bool Started() const { return m_started; }
    bool Arrived() const { return m_arrivedFrame >= 0; }
    // The line for the host's summary.
    std::string Summary() const;

private:
    void Start(GAME::World& world, int frame);

    GAME::Entity* m_agent = nullptr;
    bool m_started = false;
    int m_startFrame = -1;
    int m_arrivedFrame = -1;
    float m_walked = 0.0f;
    float m_pathLength = 0.0f;
    int m_pathCorners = -1;
};
