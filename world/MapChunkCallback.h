#pragma once

namespace GAME {

class BinaryReader;

// Reads one kind of chunk of a world's map file: the host derives a reader
// for each chunk id of its own and installs it with
// Engine::InstallMapChunkCallback (or World::InstallMapChunkCallback); from
// then on the engine owns it and deletes it at shut-down. Main thread only.
class MapChunkCallback
{
public:
    explicit MapChunkCallback(int chunkId) : m_chunkId(chunkId) {}
    virtual ~MapChunkCallback() = default;
    MapChunkCallback(MapChunkCallback const&) = delete;
    MapChunkCallback& operator=(MapChunkCallback const&) = delete;

    int GetChunkId() const { return m_chunkId; }
    // Reads the chunk's content. The reader holds exactly the chunk's bytes;
    // the map load fails unless the reader ends at the chunk's end without
    // reading past it. Chunks are read in file order before the world takes
    // any of the map: while a reader runs, the world still holds what it
    // held before the load, and a map refused later keeps it.
    virtual void Read(BinaryReader& reader) = 0;

private:
    int m_chunkId;
};

} // namespace GAME
