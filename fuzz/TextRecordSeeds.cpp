// Writes the starting corpus of text_record_fuzz into the folder given: the
// text record the tests read, plus short ones a mutation can reach quickly.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/TextRecordWriter.h"

#include <string>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    bool written = WriteFileContents(folder + "/sample.txt", MakeSampleTextRecord());
    written = WriteFileContents(folder + "/short.txt", TextRecordWriter().Field("a", "1;2").Build()) && written;
    written =
        WriteFileContents(folder + "/directives.txt", "#ifdef X\na,1,\n#else\nb,\"q;r\",\n#endif\n// c\n") && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
