// Loads the fuzzer's bytes as a world's map file through the engine's file
// system, with a host reader installed for chunk 40, then reads back what the
// regions keep for later: every level and mini-map range they name must lie
// in the file, every spawn point in a region of the world, and the world
// grid built over the file's bounds answers lookups in range.

#include "core/BinaryReader.h"
#include "core/ObjectManager.h"
#include "core/Containers.h"
#include "core/Sphere.h"
#include "engine/Engine.h"
#include "fuzz/FuzzEngine.h"
#include "platform/FileIO.h"
#include "resources/File.h"
#include "resources/FileSystem.h"
#include "world/MapChunkCallback.h"
#include "world/Region.h"
#include "world/World.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The host's chunk: a u32 count, then that many bytes.
class CountedBytesReader : public GAME::MapChunkCallback
{
public:
    CountedBytesReader() : MapChunkCallback(40) {}
    void Read(GAME::BinaryReader& reader) override { reader.Skip(reader.ReadUInt32()); }
};

// The map lives in memory; the engine opens it by name through a folder
// source over the process's open files.
struct MapFile
{
    std::string folder = "/proc/self/fd/";
    std::string name;

    MapFile()
    {
        std::string const path = GAME::CreateMemoryFile("fuzz.map");
        if (path.empty())
            std::abort();
        name = path.substr(folder.size());
    }
};

// An engine that skips start-up but has its world and file system, made once
// and deleted at exit, before the library's globals go (its writer thread
// must end first).
class FuzzEngine : public GAME::Engine
{
public:
    static FuzzEngine& Make()
    {
        return GAME::Fuzz::ProcessEngine<FuzzEngine>([] { return new FuzzEngine; });
    }

    MapFile map;

private:
    FuzzEngine()
    {
        m_fileSystem.AddSource(GAME::FileSystem::PARTITION_MAIN, map.folder.c_str(), nullptr, false, false, false);
        SetFileSystem(&m_fileSystem);
        CreateWorld();
        InstallMapChunkCallback(new CountedBytesReader);
    }
    ~FuzzEngine() override
    {
        Shutdown();
        SetFileSystem(nullptr);
    }

    GAME::FileSystem m_fileSystem;
};

bool StoreInput(std::string const& path, uint8_t const* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool const written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// The range must be readable, as the level-loading thread will read it.
void CheckRange(GAME::File& file, uint32_t offset, uint32_t length)
{
    if (length == 0)
        return;
    if (file.Lock(offset, length) == nullptr)
        std::abort();
    file.Unlock();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    FuzzEngine& engine = FuzzEngine::Make();
    if (!StoreInput(engine.map.folder + engine.map.name, data, size))
        std::abort();
    GAME::World& world = *engine.GetWorld();
    if (world.Load(engine.map.name, true, false)) {
        if (GAME::File* file = world.LockMapFile()) {
            for (int i = 0; i < world.GetNumRegions(); ++i) {
                GAME::Region const& region = *world.GetRegion(i);
                CheckRange(*file, region.GetLevelDataOffset(), region.GetLevelDataLength());
                CheckRange(*file, region.GetMinimapOffset(), region.GetMinimapLength());
            }
            world.UnlockMapFile();
        }
        for (int i = 0; i < world.GetNumPlayerSpawnPoints(); ++i)
            if (world.GetRegionIndex(world.GetPlayerSpawnPoint(i).GetRegion()) < 0)
                std::abort();
        // The world grid is built over the file's bounds: its lookups must
        // stay in range, and what they find must hold the point.
        for (int i = 0; i < world.GetNumRegions(); ++i) {
            GAME::Region* region = world.GetRegion(i);
            GAME::Vec3 const centre = region->GetBoundingBox().center;
            GAME::Region const* found = world.GetRegionContainingPoint(region, centre);
            if (found != nullptr) {
                GAME::ABBox const& box = found->GetBoundingBox();
                if (!GAME::ABBox(box.center + GAME::GetOffsetDifference(found, region), box.half).Contains(centre))
                    std::abort();
            }
            mem::vector<GAME::Region*> near;
            world.GetRegionsInBox(near, region, region->GetBoundingBox());
            world.GetRegionsInSphere(near, GAME::Sphere(centre, 100.0f));
        }
    }
    world.Unload();
    // Sky box records are looked up by name; missing ones stay cached.
    if (GAME::ObjectManager::HasInstantiated())
        GAME::ObjectManager::Get()->ClearRecordData();
    return 0;
}
