// Writes the starting corpus of text_record_fuzz into the folder given: the
// text record the tests read, plus short ones a mutation can reach quickly.

#include "tests/support/FileContents.h"
#include "tests/support/TextRecordWriter.h"

#include <cstdio>
#include <string>

using namespace GAME::Test;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    std::string const folder = argv[1];
    bool written = WriteFileContents(folder + "/sample.txt", MakeSampleTextRecord());
    written = WriteFileContents(folder + "/short.txt", TextRecordWriter().Field("a", "1;2").Build()) && written;
    written =
        WriteFileContents(folder + "/directives.txt", "#ifdef X\na,1,\n#else\nb,\"q;r\",\n#endif\n// c\n") && written;
    return written ? 0 : 1;
}
