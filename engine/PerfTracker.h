#pragma once

#include "core/WorldVec3.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace GAME {

class World;

// One frame's load, as the engine reads it from its graphics engine, object
// manager and the process.
struct PerfFrameStats
{
    int faces = 0;
    int drawCalls = 0;
    int reflections = 0;
    int lights = 0;
    int shadowedLights = 0;
    int objects = 0;
    // Bytes.
    unsigned processMemory = 0;
    unsigned freeVideoMemory = 0;
};

// The worst frame rate and the largest load seen in each 10 by 10 unit cell
// of each region while performance statistics are on, written as a
// comma-separated file when the world unloads. Main thread only.
class PerfTracker
{
public:
    static constexpr int kMaxFrameTime = 250;
    static constexpr unsigned kSampleTime = 1000;
    static constexpr float kCellsPerUnit = 0.1f;

    struct Cell
    {
        int16_t x = 0;
        int16_t z = 0;
        uint32_t faces = 0;
        uint32_t drawCalls = 0;
        uint32_t objects = 0;
        uint16_t freeVideoMemoryMB = 65535;
        uint16_t processMemoryMB = 0;
        uint8_t reflections = 0;
        uint8_t lights = 0;
        uint8_t shadowedLights = 0;
        uint8_t framesPerSecond = 255;
    };
    static_assert(sizeof(Cell) == 24);

    struct RegionGrid
    {
        unsigned columns = 0;
        unsigned rows = 0;
        float originX = 0.0f;
        float originZ = 0.0f;
        // Empty until the region is first sampled.
        std::vector<Cell> cells;
    };

    PerfTracker();

    // `freeVideoMemory` is the device's current free memory, which restarts
    // the smallest seen once a sample is taken. False when the frame is
    // ignored.
    bool Update(World const& world, WorldVec3 const& position, int frameTime, PerfFrameStats const& stats,
                unsigned freeVideoMemory);
    // The gathered cells with draw calls; false when nothing is gathered or
    // the file cannot be written.
    bool Write(std::string const& path, World const* world) const;
    void Reset();
    void Clear() { m_regions.clear(); }

    std::vector<RegionGrid> const& GetRegions() const { return m_regions; }
    // The grid index along one axis for `offset` units past the origin:
    // ceiling of a tenth, so a grid's last 10 units map past its end.
    static int GridIndex(float offset);

    // "<base>/PerfStats/<map base name>_v1.1.9.3_<mm-dd-yy>_<hh-mm-ss>.csv"
    // for the local time of `when`.
    static std::string StatsFilePath(std::string const& base, std::string const& mapName, std::time_t when);
    // The clock the file name is stamped with; the system clock by default.
    void SetClock(std::function<std::time_t()> clock) { m_clock = std::move(clock); }
    std::time_t Now() const { return m_clock(); }

private:
    void ResetRunning();

    uint32_t m_time = 0;
    uint32_t m_frames = 0;
    int m_faces = 0;
    int m_drawCalls = 0;
    int m_freeVideoMemory = 0;
    int m_processMemory = 0;
    int m_objects = 0;
    int m_reflections = 0;
    int m_lights = 0;
    int m_shadowedLights = 0;
    std::vector<RegionGrid> m_regions;
    std::function<std::time_t()> m_clock;
};

} // namespace GAME
