#pragma once

namespace GAME {

// Reads one kind of chunk of a world's map file. The host installs one per
// chunk id with Engine::InstallMapChunkCallback; from then on the engine owns
// it and deletes it at shut-down. Main thread only.
class MapChunkCallback
{
public:
    explicit MapChunkCallback(int chunkId) : m_chunkId(chunkId) {}
    virtual ~MapChunkCallback() = default;
    MapChunkCallback(MapChunkCallback const&) = delete;
    MapChunkCallback& operator=(MapChunkCallback const&) = delete;

    int GetChunkId() const { return m_chunkId; }

private:
    int m_chunkId;
};

} // namespace GAME
