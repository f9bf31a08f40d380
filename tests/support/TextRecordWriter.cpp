/*
 * Collects name and value pairs and turns them into text, which Build returns and WriteFile
 * stores; fields can be chained because Field returns the writer.
 */
#include "tests/support/TextRecordWriter.h"

#include "tests/support/FileContents.h"

namespace GAME::Test {

TextRecordWriter& TextRecordWriter::Field(std::string const& name, std::string const& value)
{
    m_fields.emplace_back(name, value);
    return *this;
}

std::string TextRecordWriter::Build() const
{
    std::string text;
    // Nothing is escaped, so a comma or line break in a value goes out as it is. The pair "4;5"
    // becomes "pair,4;5," and an empty value leaves two commas together, as in "empty,,".
    for (auto const& [name, value] : m_fields)
        text += name + "," + value + ",\n";
    return text;
}

bool TextRecordWriter::WriteFile(std::string const& path) const
{
    return WriteFileContents(path, Build());
}

std::string MakeSampleTextRecord()
{
    TextRecordWriter writer;
    writer.Field("radius", "5")
        .Field("empty", "")
        .Field("dup", "first")
        .Field("dup", "second")
        .Field("pair", "4;5")
        .Field("mixed", "x;5")
        .Field("zero", "0")
        .Field("zeros", "0;0")
        .Field("some", "1;x;3")
        .Field("word", "true")
        .Field("spacedtwo", " 2 ")
        .Field("prefix", "12abc")
        .Field("whole", "5")
        .Field("half", "2.5")
        .Field("gap", "a;;b")
        .Field("trail", "a;")
        .Field("lone", ";")
        .Field("color.r", "0.5")
        .Field("spaced", " hello world ; \"q\" ");
    return writer.Build();
}

} // namespace GAME::Test
