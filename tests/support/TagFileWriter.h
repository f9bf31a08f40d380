#pragma once

#include "tests/support/ArchiveWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME::Test {

// Writes localisation tag files: "tag=text" lines in UTF-8, in the order they
// are added, with or without a leading byte-order mark, and "Text_<code>"
// archives of them. Not part of the library. Single-threaded.
class TagFileWriter
{
public:
    TagFileWriter& ByteOrderMark();
    TagFileWriter& Tag(std::string const& tag, std::string const& text);
    // A line as it stands (comments, lines without '=', leading spaces).
    TagFileWriter& Line(std::string const& line);
    std::string Build() const;
    std::vector<uint8_t> Bytes() const;

private:
    bool m_byteOrderMark = false;
    std::string m_text;
};

// The tag files of the built-in language the tests, the sample host and the
// fuzz corpus use: "tags_a.txt" (a byte-order mark, a comment, the seconds
// words, "tagBraces" written "x{y}z", a tag with two leading spaces, a line
// without '=', a comment after a text, the parameter texts of the tests and
// the sample host) and "tags_b.txt" (a second
// "tagBraces" and "tagB").
TagFileWriter MakeSampleTagFileA();
TagFileWriter MakeSampleTagFileB();
// The archive "Text_EN" holds both under "text/", plus "tags_console.txt"
// (whose tag is "tagConsole"), stored in LZ4 parts.
ArchiveWriter MakeSampleTextArchive();

} // namespace GAME::Test
