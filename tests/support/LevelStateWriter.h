#pragma once

#include "core/Coords.h"
#include "core/UniqueId.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GAME::Test {

// Writes saved level state blocks for tests and fuzz seeds: chunks of
// {u32 id, u32 length, content}; chunk 5 holds the entries, each a record
// name (u32 length and bytes), the object id, the frame's three axes and
// origin, the unique-id flag with its four words (word 0 first) and the
// entity's own state bytes. Chunks come in the order they were begun.
class LevelStateWriter
{
public:
    // Starts a new chunk 5; the entries that follow go into it.
    LevelStateWriter& BeginStateChunk();
    LevelStateWriter& Entry(std::string const& recordName, uint32_t objectId, Coords const& frame,
                            std::optional<UniqueId> id, std::vector<uint8_t> const& state);
    // A chunk of another id, content as it stands.
    LevelStateWriter& Chunk(uint32_t id, std::vector<uint8_t> const& content);
    // Bytes appended to the current chunk as they stand.
    LevelStateWriter& Raw(std::vector<uint8_t> const& bytes);

    std::vector<uint8_t> Build() const;

private:
    struct RawChunk
    {
        uint32_t id;
        std::vector<uint8_t> content;
    };
    std::vector<RawChunk> m_chunks;
};

// The state a CounterProp (StreamingFixture) writes: the entity's flags and
// its counter.
std::vector<uint8_t> CounterState(uint32_t counter);

// A block of two counters ("records/stream/counter.dbr", object ids 301 and
// 302, counters 7 and 9, the second with unique id {1, 2, 3, 4}) after a
// chunk of another id, as the tests read it and the fuzzer starts from.
std::vector<uint8_t> MakeSampleLevelState();

} // namespace GAME::Test
