// Writes the starting corpus of property_stream_fuzz into the folder given:
// the sample object's stream the tests read, whole and cut short, and the
// trigger token streams, with and without file references.

#include "fuzz/SeedWriterMain.h"
#include "resources/IOStreamWrite.h"
#include "resources/TriggerToken.h"
#include "tests/support/FileContents.h"
#include "tests/support/PropertyStreamFixture.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

bool WriteSeeds(std::string const& folder)
{
    std::vector<uint8_t> sample = Test::WriteStreamSample(Test::ChangedStreamSample());
    IOStreamWrite token(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    TriggerToken("DoorTrigger").StreamProperties(&token);
    std::vector<uint8_t> const tokenBytes(token.GetFileBuffer(), token.GetFileBuffer() + token.GetFileLength());

    bool written = Test::WriteFileContents(folder + "/sample.bin", sample);
    written = Test::WriteFileContents(folder + "/token.bin", tokenBytes) && written;
    written = Test::WriteFileContents(folder + "/token-references.bin", Test::WriteTokenWithFileReferences("Lever")) &&
              written;
    sample.insert(sample.end(), tokenBytes.begin(), tokenBytes.end());
    written = Test::WriteFileContents(folder + "/sample-token.bin", sample) && written;
    sample.resize(sample.size() / 3);
    written = Test::WriteFileContents(folder + "/sample-cut.bin", sample) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
