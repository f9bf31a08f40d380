#include "world/WorldFile.h"

#include "core/BinaryReader.h"
#include "core/Log.h"
#include "engine/EngineAccess.h"
#include "resources/File.h"
#include "resources/FileSystem.h"
#include "world/Region.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace GAME {

namespace {

std::string& RegionListPath()
{
    static std::string path;
    return path;
}

// An old file stores offsets as floats; a value no integer holds is damage,
// kept in range rather than converted with undefined behaviour.
int32_t TruncatedOffset(float value)
{
    if (!std::isfinite(value))
        return 0;
    double const whole = std::trunc(static_cast<double>(value));
    if (whole <= std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (whole >= std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(whole);
}

// Bounds no region can have (not numbers, or beyond what its floats and the
// sizes made from them hold) refuse the file.
bool ReadBounds(BinaryReader& reader, ABBox& bounds, std::string const& name)
{
    if (!reader.ReadVec3(bounds.center) || !reader.ReadVec3(bounds.half))
        return false;
    if (GAME::Region::AreBoundsInRange(bounds))
        return true;
    Log(LOG_ERROR, "World file: region %s has bounds no region can have (centre %g %g %g, half extents %g %g %g)",
        name.c_str(), bounds.center.x, bounds.center.y, bounds.center.z, bounds.half.x, bounds.half.y, bounds.half.z);
    return false;
}

// A string of a record. One longer than any string may be reads as empty,
// the cursor just after its length, as stored files rely on; one that runs
// past the end of the file (or a missing length) means the file was cut,
// and no shorter file may read as whole: false.
bool ReadRecordString(BinaryReader& reader, std::string& text)
{
    text.clear();
    uint32_t length = 0;
    if (reader.GetRemaining() < sizeof(length))
        return false;
    std::memcpy(&length, reader.GetData() + reader.GetPosition(), sizeof(length));
    if (length > reader.GetRemaining() - sizeof(length)) {
        Log(LOG_ERROR, "World file: a string of %u bytes runs past the end of the file", length);
        return false;
    }
    reader.ReadString(text);
    return true;
}

void WriteRegionList(std::string const& names)
{
    std::string const& path = RegionListPath();
    FileSystem* fileSystem = CurrentFileSystem();
    if (path.empty() || fileSystem == nullptr)
        return;
    File* file = fileSystem->OpenFile(path.c_str(), FILE_MODE_WRITE);
    if (file == nullptr) {
        Log(LOG_ERROR, "World file: the region list %s cannot be opened for writing: %s", path.c_str(),
            std::strerror(errno));
        return;
    }
    // A write or commit that fails is logged by the file, with its reason.
    if (names.empty() || file->Write(0, names.data(), static_cast<uint32_t>(names.size())))
        file->Commit();
    fileSystem->CloseFile(file);
}

} // namespace

void WorldFile::SetRegionListPath(std::string const& path)
{
    RegionListPath() = path;
}

std::string const& WorldFile::GetRegionListPath()
{
    return RegionListPath();
}

bool WorldFile::Read(BinaryReader& reader)
{
    uint8_t header[4] = {};
    if (!reader.ReadBytes(header, sizeof(header)) || header[0] != 'W' || header[1] != 'R' || header[2] != 'L')
        return false;
    int const version = static_cast<int8_t>(header[3]);
    if (version < 5)
        return ReadOldRegions(reader, version);

    std::string names;
    bool read = true;
    while (read && reader.GetRemaining() > 0) {
        uint32_t const id = reader.ReadUInt32();
        uint32_t const length = reader.ReadUInt32();
        // The region and quest chunks are read by their content, up to the
        // end of the file, whatever their length says: stored files carry
        // lengths that differ from the content (0, with the whole list after
        // it). The others are bounded by their length.
        bool const byContent = id == CHUNK_REGIONS || id == CHUNK_QUEST_FILES;
        if (reader.HasOverrun() || (!byContent && length > reader.GetRemaining())) {
            Log(LOG_ERROR, "World file: chunk %u at byte %zu runs past the end of the file", id, reader.GetPosition());
            read = false;
            break;
        }
        size_t const start = reader.GetPosition();
        BinaryReader chunk(reader.GetData() + start, byContent ? reader.GetRemaining() : length);
        switch (id) {
        case CHUNK_INSTANCE_GROUPS:
            m_instanceData.assign(chunk.GetData(), chunk.GetData() + length);
            chunk.SetPosition(length);
            break;
        case CHUNK_REGION_ICONS:
            m_iconData.assign(chunk.GetData(), chunk.GetData() + length);
            chunk.SetPosition(length);
            break;
        case CHUNK_REGIONS:
            read = ReadRegions(chunk, version, names);
            break;
        case CHUNK_QUEST_FILES:
            read = ReadQuestFiles(chunk);
            break;
        default:
            chunk.SetPosition(length);
            break;
        }
        // The region and quest chunks go on where their content ended.
        reader.SetPosition(start + chunk.GetPosition());
        if (!read)
            Log(LOG_ERROR, "World file: chunk %u is truncated or damaged", id);
    }
    // A refused file lists nothing: the list of the last world read stays.
    if (read)
        WriteRegionList(names);
    return read;
}

bool WorldFile::ReadOldRegions(BinaryReader& reader, int version)
{
    std::string skipped;
    if (version >= 2 && !ReadRecordString(reader, skipped))
        return false;
    uint32_t const count = reader.ReadUInt32();
    // Name length, bounds, offset, and for version 3 the skipped block's two
    // words.
    uint64_t const smallest = 4 + 24 + 12 + (version == 3 ? 8 : 0);
    if (reader.HasOverrun() || !reader.HasRecords(count, smallest)) {
        Log(LOG_ERROR, "World file: %u regions cannot fit in the file", count);
        return false;
    }
    mem::vector<Region> regions(count);
    std::string names;
    for (Region& region : regions) {
        Vec3 offset;
        if (!ReadRecordString(reader, region.name) || !ReadBounds(reader, region.bounds, region.name) ||
            !reader.ReadVec3(offset))
            return false;
        region.offset = IntVec3(TruncatedOffset(offset.x), TruncatedOffset(offset.y), TruncatedOffset(offset.z));
        if (version == 3) {
            reader.ReadUInt32();
            uint32_t const size = reader.ReadUInt32();
            if (reader.HasOverrun() || !reader.Skip(size))
                return false;
        }
        names += region.name + "\n";
    }
    m_regions = std::move(regions);
    WriteRegionList(names);
    return true;
}

bool WorldFile::ReadRegions(BinaryReader& reader, int version, std::string& names)
{
    uint32_t const count = reader.ReadUInt32();
    uint64_t const strings = 1 + (version >= 6) + (version >= 8) + (version >= 9);
    if (reader.HasOverrun() || !reader.HasRecords(count, 24 + 12 + 16 + 4 * strings))
        return false;
    mem::vector<Region> regions(count);
    for (Region& region : regions) {
        if (!ReadRecordString(reader, region.name) || !ReadBounds(reader, region.bounds, region.name))
            return false;
        region.offset.x = reader.ReadInt32();
        region.offset.y = reader.ReadInt32();
        region.offset.z = reader.ReadInt32();
        if (reader.HasOverrun() || !region.id.Read(reader))
            return false;
        if ((version >= 6 && !ReadRecordString(reader, region.zoneRecord)) ||
            (version >= 8 && !ReadRecordString(reader, region.shrineRecord)) ||
            (version >= 9 && !ReadRecordString(reader, region.skyboxRecord)))
            return false;
        names += region.name + "\n";
    }
    m_regions = std::move(regions);
    return true;
}

bool WorldFile::ReadQuestFiles(BinaryReader& reader)
{
    uint32_t const count = reader.ReadUInt32();
    if (reader.HasOverrun() || !reader.HasRecords(count, 4))
        return false;
    mem::vector<std::string> questFiles(count);
    for (std::string& questFile : questFiles)
        if (!ReadRecordString(reader, questFile))
            return false;
    m_questFiles = std::move(questFiles);
    return true;
}

} // namespace GAME
