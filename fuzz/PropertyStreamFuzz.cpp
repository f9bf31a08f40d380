// Bytes of any kind as a saved object's tagged property stream: an object
// with a property of every type and a nested block is streamed out of them,
// then a trigger token, then both again after a rewind. Every read must stay
// inside the bytes, and a string may only take a length the bytes hold.

#include "resources/IOStreamRead.h"
#include "resources/TriggerToken.h"
#include "tests/support/PropertyStreamFixture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // A block of exactly the input's size, so any over-read is caught.
    std::vector<uint8_t> const bytes(data, data + size);
    GAME::IOStreamRead stream(bytes.data(), bytes.size());
    GAME::Test::StreamSample const defaults;
    for (int pass = 0; pass < 2; ++pass) {
        GAME::Test::StreamSample sample;
        sample.Stream(&stream);
        GAME::TriggerToken token("token");
        token.StreamProperties(&stream);
        Check(stream.GetPosition() <= size);
        Check(sample.label == defaults.label || sample.label.size() <= size);
        Check(sample.inner.note == defaults.inner.note || sample.inner.note.size() <= size);
        // Each character of a wide string took at least one 2-byte unit.
        Check(sample.title == defaults.title || sample.title.size() <= size / 2);
        Check(token.GetName() == "token" || token.GetName().size() <= size);
        stream.Rewind();
    }
    return 0;
}
