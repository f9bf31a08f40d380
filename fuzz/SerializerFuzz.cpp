// Bytes of any kind as a saved object's property stream, read in the compact
// and in the verbose form, then as values streamed after it: every read must
// stay inside the bytes, and a string may only take a length the bytes hold.

#include "core/BinaryReader.h"
#include "resources/Serializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // A block of exactly the input's size, so any over-read is caught.
    std::vector<uint8_t> const bytes(data, data + size);
    for (bool compact : {true, false}) {
        std::string name = "knight";
        int level = 3;
        unsigned int gold = 100;
        float speed = 1.5f;
        bool alive = true;
        std::string twin;
        GAME::Serializer serializer;
        serializer.Register("name", name);
        serializer.Register("level", level);
        serializer.Register("gold", gold);
        serializer.Register("speed", speed);
        serializer.Register("alive", alive);
        serializer.Register("name", twin);

        GAME::BinaryReader reader(bytes.data(), bytes.size());
        serializer.Deserialize(&reader, compact);
        std::string extra;
        int number = 0;
        serializer << extra << number << gold << speed << alive;
        // A string either kept its value or took one the bytes hold.
        bool const namesFit = (name == "knight" || name.size() <= size) && twin.size() <= size && extra.size() <= size;
        if (reader.GetPosition() > size || !namesFit)
            std::abort();
    }
    return 0;
}
