/*
 * Condenses frames into samples of about one second and keeps the extremes per patch of ground,
 * then prints them as comma-separated lines. Update gathers running peaks in the members; once
 * more than 1000 ms have built up, it folds them into the grid cell under the current position and
 * starts again. A region's grid is allocated at its first sample, and a change in the world's
 * region count discards all grids. Write leaves the grids as they are, so a fresh record needs
 * Reset or Clear.
 */
#include "engine/PerfTracker.h"

#include "core/ABBox.h"
#include "core/Log.h"
#include "core/PathUtils.h"
#include "platform/FileIO.h"
#include "platform/SystemInfo.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace GAME {

namespace {

// Narrowing pins a figure at the type's limit where a plain cast would wrap: 300 as uint8_t gives
// 255, not 44, and a negative value gives 0.
template <typename T> T PerfSaturate(long long value)
{
    return T(std::clamp<long long>(value, 0, std::numeric_limits<T>::max()));
}

} // namespace

PerfTracker::PerfTracker() : m_clock([] { return std::time(nullptr); })
{
    // Needed because the free-memory minimum is initialized to 0, and no later reading could get
    // below that.
    ResetRunning();
}

void PerfTracker::ResetRunning()
{
    m_time = m_frames = 0;
    m_faces = m_drawCalls = m_processMemory = m_objects = m_reflections = m_lights = m_shadowedLights = 0;
    m_freeVideoMemory = INT_MAX;
}

void PerfTracker::Reset()
{
    ResetRunning();
    Clear();
}

// Offsets 0.5 and 10 both give 1, and 10.5 gives 2. Rounding up also sends offsets just below zero
// to 0, so -5 gives 0 while -10 gives -1. Update uses it both for grid sizes and for positions.
int PerfTracker::GridIndex(float offset)
{
    return int(std::ceil(kCellsPerUnit * offset));
}

bool PerfTracker::Update(World const& world, WorldVec3 const& position, int frameTime, PerfFrameStats const& stats,
                         unsigned freeVideoMemory)
{
    // Such frames add nothing to the running sample, so one long pause does not count as a low
    // frame rate.
    if (frameTime > kMaxFrameTime || frameTime < 0 || position.GetRegion() == nullptr)
        return false;
    size_t const regionCount = size_t(std::max(world.GetNumRegions(), 0));
    if (m_regions.size() != regionCount)
        m_regions.assign(regionCount, RegionGrid());
    int const index = world.GetRegionIndex(position.GetRegion());
    if (index < 0 || size_t(index) >= m_regions.size())
        return false;

    m_time += unsigned(frameTime);
    ++m_frames;
    m_faces = std::max(m_faces, stats.faces);
    m_drawCalls = std::max(m_drawCalls, stats.drawCalls);
    m_reflections = std::max(m_reflections, stats.reflections);
    m_lights = std::max(m_lights, stats.lights);
    m_shadowedLights = std::max(m_shadowedLights, stats.shadowedLights);
    m_objects = std::max(m_objects, stats.objects);
    m_processMemory = std::max(m_processMemory, PerfSaturate<int>(stats.processMemory));
    m_freeVideoMemory = std::min(m_freeVideoMemory, PerfSaturate<int>(stats.freeVideoMemory));
    // At most 1250 ms can have built up here, as a counted frame adds up to 250. Past this test
    // m_time is above zero, which the division below relies on.
    if (m_time <= kSampleTime)
        return true;

    // Peaks from the whole stretch are credited to the cell where it ends. As for the rate, 61
    // frames in 1010 ms give 61000 / 1010, cut to 60.
    Cell sample;
    sample.faces = unsigned(m_faces);
    sample.drawCalls = unsigned(m_drawCalls);
    sample.objects = unsigned(m_objects);
    sample.freeVideoMemoryMB = PerfSaturate<uint16_t>(m_freeVideoMemory / 1048576);
    sample.processMemoryMB = PerfSaturate<uint16_t>(m_processMemory / 1048576);
    sample.reflections = PerfSaturate<uint8_t>(m_reflections);
    sample.lights = PerfSaturate<uint8_t>(m_lights);
    sample.shadowedLights = PerfSaturate<uint8_t>(m_shadowedLights);
    // One byte: a fast machine saturates rather than wrapping to a low rate.
    sample.framesPerSecond = PerfSaturate<uint8_t>((long long)m_frames * 1000 / m_time);

    RegionGrid& grid = m_regions[size_t(index)];
    // The grid covers the region's bounding box: a half width of 50 around centre 0 gives 10
    // columns with the origin at -50.
    if (grid.cells.empty()) {
        ABBox const& box = position.GetRegion()->GetBoundingBox();
        grid.columns = unsigned(std::max(GridIndex(2.0f * box.half.x), 0));
        grid.rows = unsigned(std::max(GridIndex(2.0f * box.half.z), 0));
        grid.originX = box.center.x - box.half.x;
        grid.originZ = box.center.z - box.half.z;
        grid.cells.assign(size_t(grid.columns) * grid.rows, Cell());
    }
    Vec3 const& local = position.GetRegionPosition();
    int const column = GridIndex(local.x - grid.originX);
    int const row = GridIndex(local.z - grid.originZ);
    // In that grid, local x 12 has index ceil(6.2) = 7, while x 45 gives 10 and falls outside. A
    // sample outside is dropped, yet the running values restart and the call returns true.
    if (column >= 0 && unsigned(column) < grid.columns && row >= 0 && unsigned(row) < grid.rows) {
        Cell& cell = grid.cells[size_t(row) * grid.columns + unsigned(column)];
        // The position is that of the latest sample, cut to whole units, while the figures below
        // keep the worst of all samples.
        cell.x = int16_t(int(local.x));
        cell.z = int16_t(int(local.z));
        cell.faces = std::max(cell.faces, sample.faces);
        cell.drawCalls = std::max(cell.drawCalls, sample.drawCalls);
        cell.objects = std::max(cell.objects, sample.objects);
        cell.processMemoryMB = std::max(cell.processMemoryMB, sample.processMemoryMB);
        cell.reflections = std::max(cell.reflections, sample.reflections);
        cell.lights = std::max(cell.lights, sample.lights);
        cell.shadowedLights = std::max(cell.shadowedLights, sample.shadowedLights);
        cell.freeVideoMemoryMB = std::min(cell.freeVideoMemoryMB, sample.freeVideoMemoryMB);
        cell.framesPerSecond = std::min(cell.framesPerSecond, sample.framesPerSecond);
    }
    ResetRunning();
    // Has to follow ResetRunning, which would overwrite it with INT_MAX.
    m_freeVideoMemory = PerfSaturate<int>(freeVideoMemory);
    return true;
}

bool PerfTracker::Write(std::string const& path, World const* world) const
{
    if (path.empty() || m_regions.empty())
        return false;
    FileNoticeWatch const notices;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenFileToWrite(path.c_str()), &std::fclose);
    if (file == nullptr) {
        if (notices.NoneSaid())
            Log(LOG_WARNING, "Could not write the performance report %s: %s", path.c_str(), DescribeFileError(errno));
        return false;
    }
    std::fputs("Location, Region, Minimum FPS, Draw Calls, Faces, Lights, Shadowed Lights, Reflections, Objects, "
               "Free Video Memory (MB), System Memory (MB) \r\n",
               file.get());
    for (size_t r = 0; r < m_regions.size(); ++r) {
        RegionGrid const& grid = m_regions[r];
        Region const* region =
            world != nullptr && r < size_t(std::max(world->GetNumRegions(), 0)) ? world->GetRegion(int(r)) : nullptr;
        std::string const name = region != nullptr ? region->GetName() : std::string();
        float const offsetX = region != nullptr ? float(region->GetOffsetFromWorld().x) : 0.0f;
        float const offsetZ = region != nullptr ? float(region->GetOffsetFromWorld().z) : 0.0f;
        for (Cell const& cell : grid.cells) {
            // Cells without a sample still have zero draw calls and are skipped here.
            if (cell.drawCalls == 0)
                continue;
            std::fprintf(file.get(), "<%.0f %.0f %.0f>, %s, %u, %u, %u, %u, %u, %u, %u, %u, %u \r\n",
                         double(float(cell.x) + offsetX), 0.0, double(float(cell.z) + offsetZ), name.c_str(),
                         unsigned(cell.framesPerSecond), cell.drawCalls, cell.faces, unsigned(cell.lights),
                         unsigned(cell.shadowedLights), unsigned(cell.reflections), cell.objects,
                         unsigned(cell.freeVideoMemoryMB), unsigned(cell.processMemoryMB));
        }
    }
    // The deleter ignores what fclose returns, so the buffer is flushed here to let a late write
    // error, such as a full disk, reach the caller.
    return std::fflush(file.get()) == 0 && std::ferror(file.get()) == 0;
}

std::string PerfTracker::StatsFilePath(std::string const& base, std::string const& mapName, std::time_t when)
{
    std::tm const local = GetLocalCalendarTime(when);
    char date[32] = {}, time[32] = {};
    std::strftime(date, sizeof(date), "%m-%d-%y", &local);
    std::strftime(time, sizeof(time), "%H-%M-%S", &local);
    return base + "/PerfStats/" + GetFileBaseName(mapName) + "_v1.1.9.3_" + date + "_" + time + ".csv";
}

} // namespace GAME
