#pragma once

#include "world/GridRegion.h"

#include <cstdint>
#include <optional>

namespace GAME {

// A grid region whose walls are not stored: its data keeps the piece set and
// the size, and each load outside the editor lays out a fresh set of
// rectangular rooms with walls and doors on every floor. Threads as for
// GridRegion.
class GridRegionRandom : public GridRegion
{
public:
    // No record of its own in the class registry: it answers as a
    // GridRegion, and IsRandom tells the two apart. Hidden, so that no
    // registry cast to this class compiles (it would take any grid region).
    static void GetStaticClassInfo() = delete;

    static constexpr int NUM_ROOM_TYPES = 2;
    static constexpr int NUM_DOOR_TYPES = 1;

    struct Room
    {
        int32_t x = 0;
        int32_t z = 0;
        int32_t width = 0;
        int32_t depth = 0;
        // 0 an open room, 1 a solid block.
        int32_t type = 0;
    };

    GridRegionRandom() = default;
    explicit GridRegionRandom(Region* region) : GridRegion(region) {}

    bool Load(BinaryReader& reader) override;
    void Save(BinaryWriter& writer) override;
    bool IsRandom() const override { return true; }

    // Whether a cell next to the room, on any of its four sides, has the
    // floor mark 1.
    bool IsRoomConnected(Room const& room, int floor) const;

    // The layouts start from the calendar time in seconds unless a seed is
    // set; a set seed gives the same layout on every load.
    void SetSeed(std::optional<uint32_t> seed) { m_seed = seed; }
    // The rooms of every floor laid out by the last Randomize, floor by floor.
    mem::vector<mem::vector<Room>> const& GetLastLayout() const { return m_lastLayout; }

private:
    void Randomize();

    std::optional<uint32_t> m_seed;
    mem::vector<mem::vector<Room>> m_lastLayout;
};

} // namespace GAME
