/*
 * Builds tag files line by line in a string and packs two samples and a generated console file
 * into an archive. Tag goes through Line, and each adder returns the writer so that calls can be
 * chained. Text is neither escaped nor checked, so malformed lines can be stored on purpose.
 */
#include "tests/support/TagFileWriter.h"

namespace GAME::Test {

TagFileWriter& TagFileWriter::ByteOrderMark()
{
    // Only a flag is kept, so Build puts the mark in front even when lines were added earlier.
    m_byteOrderMark = true;
    return *this;
}

TagFileWriter& TagFileWriter::Tag(std::string const& tag, std::string const& text)
{
    return Line(tag + "=" + text);
}

TagFileWriter& TagFileWriter::Line(std::string const& line)
{
    m_text += line;
    m_text += "\r\n";
    return *this;
}

std::string TagFileWriter::Build() const
{
    return (m_byteOrderMark ? "\xEF\xBB\xBF" : "") + m_text;
}

std::vector<uint8_t> TagFileWriter::Bytes() const
{
    std::string const text = Build();
    return std::vector<uint8_t>(text.begin(), text.end());
}

TagFileWriter MakeSampleTagFileA()
{
    TagFileWriter writer;
    writer.ByteOrderMark()
        .Line("# The built-in language's texts")
        .Tag("tagSecond", "second")
        .Tag("tagSeconds", "seconds")
        .Tag("tagBraces", "x{y}z")
        .Line("  tagSpaced=two spaces before the tag")
        .Line("a line without its sign")
        .Tag("tagLanguage01", "English")
        .Tag("SimpleStringFormat", "%s0")
        .Tag("tagMenuError33", "No graphics device could be made.")
        .Tag("tagFrameTime", "One frame took %.6f0 %z1")
        .Tag("tagComment", "kept // dropped")
        .Tag("tagWord", "caf\xC3\xA9");
    return writer;
}

TagFileWriter MakeSampleTagFileB()
{
    TagFileWriter writer;
    // The same tag with another text is in the first sample, so a test can tell which file's text
    // a reader kept.
    writer.Tag("tagBraces", "from the second file").Tag("tagB", "B");
    return writer;
}

ArchiveWriter MakeSampleTextArchive()
{
    ArchiveWriter archive;
    archive.AddRaw("text/tags_a.txt", MakeSampleTagFileA().Bytes());
    archive.AddRaw("text/tags_b.txt", MakeSampleTagFileB().Bytes());
    // These lines end in a bare line feed, unlike those made by Line. The first is 19 bytes long,
    // so the padding starts with "tagConsolePadding=19" and repeats that tag until the text has at
    // least 4096 bytes.
    std::string console = "tagConsole=console\n";
    while (console.size() < 4096)
        console += "tagConsolePadding=" + std::to_string(console.size()) + "\n";
    archive.AddParted("text/tags_console.txt", std::vector<uint8_t>(console.begin(), console.end()),
                      {ArchiveWriter::PART_LZ4});
    return archive;
}

} // namespace GAME::Test
