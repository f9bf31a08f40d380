#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {
class LoadTable;
class Serializer;
} // namespace GAME

namespace GAME::Test {

// An object's state with one property of every kind, for the serializer's
// tests, fuzz seeds and fuzz target.
struct SampleState
{
    std::string name = "knight";
    int level = 3;
    unsigned int gold = 100;
    float speed = 1.5f;
    bool alive = true;

    // Registers the five properties in this order: "name", "level", "gold",
    // "speed", "alive".
    void Register(Serializer& serializer);
    bool operator==(SampleState const&) const = default;
};

// Fills `record` with the fields of a default SampleState, so that a default
// state writes nothing but the terminator.
void FillSampleRecord(LoadTable& record);

// A default state changed in every property, written through a serializer in
// the compact or the verbose form.
std::vector<uint8_t> WriteChangedSampleState(bool compact);
SampleState ChangedSampleState();

} // namespace GAME::Test
