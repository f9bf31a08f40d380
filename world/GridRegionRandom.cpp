/*
 * Fills a grid with randomly drawn rooms, of which only the piece set and the size are stored; the
 * layout is drawn anew at each successful load outside the editor. Every floor is handled by
 * itself: it is cut into rows and rooms, the rooms are made open or solid and walled in, and then
 * openings are cut between open neighbours. One generator feeds all floors, so adding, removing or
 * moving a single draw changes everything drawn after it. The rooms stay in m_lastLayout, by
 * floor.
 */
#include "world/GridRegionRandom.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/RandomUniform.h"
#include "engine/EngineAccess.h"

#include <algorithm>

namespace GAME {

namespace {

constexpr uint32_t kRandomGridVersion = 1;
// A room is at least this many cells along an axis, unless the axis is
// shorter.
constexpr int kMinRoomCells = 3;
// Out of 101: a room is solid from this draw up.
constexpr uint32_t kSolidFrom = 70;
// A wall draw runs from 0 to 100: 0 to 49 opens part of the wall, 50 to 74 all of it, and 75 to
// 100 leaves it closed.
constexpr uint32_t kPartialDoorBelow = 50;
constexpr uint32_t kWholeDoorBelow = 75;

// A straight run of lattice points, in lattice and not cell coordinates. The end is exclusive
// along the run, and the other axis has equal start and end.
struct Line
{
    int startX;
    int startZ;
    int endX;
    int endZ;
};

class ParkMiller
{
public:
    // The seed is stepped once here and again in Draw, so the first value drawn is two steps from
    // the seed.
    explicit ParkMiller(uint32_t seed) : m_state(ParkMillerStep<16807>(seed)) {}
    uint32_t Draw() { return m_state = ParkMillerStep<16807>(m_state); }
    uint32_t State() const { return m_state; }

private:
    uint32_t m_state;
};

// Splits `total` cells into runs of 3 up to `limit`; a run that would leave
// fewer than 3 takes the rest.
mem::vector<int> DrawRuns(ParkMiller& random, int total, int limit)
{
    mem::vector<int> runs;
    for (int remaining = total; remaining > 0;) {
        uint32_t const state = random.Draw();
        int const lo = std::min(remaining, kMinRoomCells);
        // For a total of 40 the callers pass a limit of 40 / 16 + 3 = 5, so n is 3 and the run 3,
        // 4 or 5. An axis of 2 cells gives lo = 2, n = 1 and a single run of 2.
        int n = std::min(remaining, limit) - lo + 1;
        if (n == 0)
            n = 1;
        int run = lo + static_cast<int>(state % static_cast<uint32_t>(n));
        // This can exceed the limit: with 5 cells left and a limit of 3, a run of 3 would leave 2,
        // so it becomes 5. The runs thus add up to the total exactly.
        if (remaining - run < kMinRoomCells)
            run = remaining;
        runs.push_back(run);
        remaining -= run;
    }
    return runs;
}

// (n == 0 counts as 1, as the layout's draws have it.)
int DrawBelow(ParkMiller& random, int n)
{
    // A draw is spent even when only 0 can result, which keeps the sequence in step.
    uint32_t const state = random.Draw();
    return static_cast<int>(state % static_cast<uint32_t>(n > 0 ? n : 1));
}

} // namespace

bool GridRegionRandom::Load(BinaryReader& reader)
{
    // This format holds no portal links, so PostLoad must not find those of an earlier load.
    ClearPortalLinks();
    if (reader.GetRemaining() < 4 || reader.ReadUInt32() != kRandomGridVersion) {
        Log(LOG_WARNING, "GridRegionRandom: random grid data of another version is refused");
        return false;
    }
    std::string name;
    reader.ReadString(name);
    SetSystem(name);
    if (reader.GetRemaining() < 12) {
        Log(LOG_WARNING, "GridRegionRandom: random grid data ends before its size");
        // From here on a failure still counts as loaded: the piece set is replaced, but the grid
        // is neither resized nor given rooms.
        return true;
    }
    uint32_t const x = reader.ReadUInt32();
    uint32_t const y = reader.ReadUInt32();
    uint32_t const z = reader.ReadUInt32();
    // The cell cap is the tighter one for flat grids: 1024 x 1 x 1024 just passes, 4096 x 1 x 4096
    // does not. The axis tests come first because the product could wrap.
    if (x > uint32_t(kMaxCellsPerAxis) || y > uint32_t(kMaxCellsPerAxis) || z > uint32_t(kMaxCellsPerAxis) ||
        uint64_t(x) * y * z > uint64_t(kMaxCells)) {
        Log(LOG_WARNING, "GridRegionRandom: a random grid of %u x %u x %u cells is refused", x, y, z);
        return true;
    }
    Resize(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
    // In the editor the grid is only sized.
    if (!IsEditorMode())
        Randomize();
    return true;
}

void GridRegionRandom::Save(BinaryWriter& writer)
{
    writer.WriteUInt32(kRandomGridVersion);
    writer.WriteString(GetSystemFileName());
    writer.WriteUInt32(static_cast<uint32_t>(GetWidthInCells()));
    writer.WriteUInt32(static_cast<uint32_t>(GetHeightInCells()));
    writer.WriteUInt32(static_cast<uint32_t>(GetDepthInCells()));
}

void GridRegionRandom::Randomize()
{
    // With a seed set, the same size gives the same rooms; otherwise the clock decides.
    ParkMiller random(m_seed ? *m_seed : GetUnixTime());
    int const sizeX = GetWidthInCells();
    int const sizeY = GetHeightInCells();
    int const sizeZ = GetDepthInCells();
    m_lastLayout.assign(static_cast<size_t>(sizeY), {});
    for (int y = 0; y < sizeY; ++y) {
        // Every row's depth is drawn before any width.
        mem::vector<int> const depths = DrawRuns(random, sizeZ, sizeZ / 16 + kMinRoomCells);
        mem::vector<Room>& rooms = m_lastLayout[static_cast<size_t>(y)];
        int rowZ = 0;
        for (int depth : depths) {
            int roomX = 0;
            // Widths are drawn anew for each row, so rooms in a row share their depth while their
            // side walls need not line up with the next row.
            for (int width : DrawRuns(random, sizeX, sizeX / 16 + kMinRoomCells)) {
                rooms.push_back(Room{roomX, rowZ, width, depth, 0});
                roomX += width;
            }
            rowZ += depth;
        }

        for (Room& room : rooms) {
            // 70 to 100, 31 of the 101 values, makes a solid room, whose cells get floor mark 0.
            room.type = random.Draw() % 101 >= kSolidFrom ? 1 : 0;
            int8_t const floor = room.type == 1 ? 0 : 1;
            for (int z = room.z; z < room.z + room.depth; ++z) {
                for (int x = room.x; x < room.x + room.width; ++x) {
                    // PutCellFloor only stores the mark, hence the UpdateCell after it.
                    PutCellFloor(x, y, z, floor);
                    UpdateCell(x, y, z);
                }
            }
            // Both ends are included so that the corners close: x = 3 and width 4 mark points 6 to
            // 14. Neighbours mark their shared line twice. All walls must stand before the first
            // door is cut, or a later room would close it again.
            for (int lx = 2 * room.x; lx <= 2 * (room.x + room.width); ++lx) {
                SetLatticeValue(lx, y, 2 * room.z, 1);
                SetLatticeValue(lx, y, 2 * (room.z + room.depth), 1);
            }
            for (int lz = 2 * room.z; lz <= 2 * (room.z + room.depth); ++lz) {
                SetLatticeValue(2 * room.x, y, lz, 1);
                SetLatticeValue(2 * (room.x + room.width), y, lz, 1);
            }
        }

        mem::vector<Line> segments;
        for (size_t i = 0; i < rooms.size(); ++i) {
            for (size_t j = i + 1; j < rooms.size(); ++j) {
                Room const& a = rooms[i];
                Room const& b = rooms[j];
                // Walls of solid rooms never become segments and so stay shut.
                if (a.type == 1 || b.type == 1)
                    continue;
                int line = -1;
                if (b.x + b.width == a.x)
                    line = 2 * a.x;
                else if (b.x == a.x + a.width)
                    line = 2 * b.x;
                // Starting one past the overlap and ending before its far border keeps the corner
                // posts. A shared z range of 3 to 6 gives 7 to 12, clearing at most points 7 to
                // 11. Rooms that meet only at a corner, or are further apart, give an end below
                // the start.
                if (line >= 0)
                    segments.push_back(
                        Line{line, 2 * std::max(a.z, b.z) + 1, line, 2 * std::min(a.z + a.depth, b.z + b.depth)});
                line = -1;
                if (b.z + b.depth == a.z)
                    line = 2 * a.z;
                else if (b.z == a.z + a.depth)
                    line = 2 * b.z;
                if (line >= 0)
                    segments.push_back(
                        Line{2 * std::max(a.x, b.x) + 1, line, 2 * std::min(a.x + a.width, b.x + b.width), line});
            }
        }

        mem::vector<Line> doors;
        for (Line const& segment : segments) {
            uint32_t const q = random.Draw() % 101;
            if (q < kPartialDoorBelow) {
                int const lenX = segment.endX - segment.startX;
                int const lenZ = segment.endZ - segment.startZ;
                int const length = std::max(lenX, lenZ);
                // Drops the segments without overlap, after their draw is spent. A whole door
                // needs no such test, as its clearing loop then runs zero times.
                if (length < 1)
                    continue;
                // The length comes first, then an offset that keeps the door inside the segment:
                // of 5 points, a door of 2 may start at offset 0 to 3.
                int const h = DrawBelow(random, length) + 1;
                if (lenX == 0) {
                    int const o = DrawBelow(random, lenZ - h + 1);
                    doors.push_back(Line{segment.startX, segment.startZ + o, segment.startX, segment.startZ + o + h});
                } else {
                    int const o = DrawBelow(random, lenX - h + 1);
                    doors.push_back(Line{segment.startX + o, segment.startZ, segment.startX + o + h, segment.startZ});
                }
            } else if (q < kWholeDoorBelow) {
                doors.push_back(segment);
            }
        }
        for (Line const& door : doors) {
            if (door.startX == door.endX) {
                for (int lz = door.startZ; lz < door.endZ; ++lz)
                    SetLatticeValue(door.startX, y, lz, 0);
            } else {
                for (int lx = door.startX; lx < door.endX; ++lx)
                    SetLatticeValue(lx, y, door.startZ, 0);
            }
        }
    }
}

// Looks for a cell with floor mark 1 directly beyond any of the four sides. Wall marks play no
// part, cells touching only a corner are not tested, and sides on the grid's edge are passed over.
bool GridRegionRandom::IsRoomConnected(Room const& room, int floor) const
{
    int const sizeX = GetWidthInCells();
    int const sizeZ = GetDepthInCells();
    auto open = [&](int x, int z) { return GetCellFloor(x, floor, z) == 1; };
    // The far sides are the column and the row just beyond the room.
    int const farX = room.x + room.width;
    int const farZ = room.z + room.depth;
    for (int z = room.z; z < farZ; ++z)
        if (room.x > 0 && open(room.x - 1, z))
            return true;
    for (int z = room.z; z < farZ; ++z)
        if (farX < sizeX && open(farX, z))
            return true;
    for (int x = room.x; x < farX; ++x)
        if (room.z > 0 && open(x, room.z - 1))
            return true;
    for (int x = room.x; x < farX; ++x)
        if (farZ < sizeZ && open(x, farZ))
            return true;
    return false;
}

} // namespace GAME
