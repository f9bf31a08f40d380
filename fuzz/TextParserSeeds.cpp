// Writes the starting corpus of text_parser_fuzz into the folder given: the
// settings file the options save, the text record the tests read, and a text
// with every construct the parser knows (the target defines DEBUG): nested
// conditionals, line and block comments, quoted strings, groups in
// parentheses, comma lists and carriage returns.

#include "engine/Options.h"
#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/TextRecordWriter.h"

#include <string>

namespace {

bool WriteSeeds(std::string const& folder)
{
    GAME::Options const builtIn;
    builtIn.Save((folder + "/settings.txt").c_str());
    bool written = GAME::Test::ReadFileContents(folder + "/settings.txt").has_value();
    written = GAME::Test::WriteFileContents(folder + "/record.txt", GAME::Test::MakeSampleTextRecord()) && written;
    std::string const constructs = "// settings of a level\r\n"
                                   "width = 1024 /* block */ height = 768\r\n"
                                   "size = 800 600\n"
                                   "title = \"two words, one \\\"quote\\\"\"\n"
                                   "#ifdef DEBUG\n"
                                   "#ifndef RELEASE\n"
                                   "shown = (a, b), (c)\n"
                                   "#else\n"
                                   "hidden = 1\n"
                                   "#endif\n"
                                   "#endif\n"
                                   "list = 1,2,,3,\n"
                                   "gamma = 1.25e0\n"
                                   "open = /* never closed";
    written = GAME::Test::WriteFileContents(folder + "/constructs.txt", constructs) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
