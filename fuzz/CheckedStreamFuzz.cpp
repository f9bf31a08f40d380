// Bytes of any kind as a checked stream of trigger tokens, read with the
// tests' table and starting state until a read fails: every read must stay
// inside the bytes, and a name may only take a length the bytes hold.

#include "resources/CheckedReader.h"
#include "resources/TriggerToken.h"
#include "tests/support/PropertyStreamFixture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // A block of exactly the input's size, so any over-read is caught.
    std::vector<uint8_t> const bytes(data, data + size);
    GAME::CheckedReader reader(GAME::Test::TestCheckedTable(), GAME::Test::kTestCheckedState, bytes.data(),
                               bytes.size());
    // Each token read takes at least its four length bytes, so this ends.
    while (!reader.HasFailed()) {
        GAME::TriggerToken token("token");
        token.ReadProperties(reader);
        if (token.GetName().size() > size || reader.GetPosition() > size)
            std::abort();
    }
    return 0;
}
