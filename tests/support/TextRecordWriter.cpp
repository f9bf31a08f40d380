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
    for (auto const& [name, value] : m_fields)
        text += name + "," + value + ",\n";
    return text;
}

bool TextRecordWriter::WriteFile(std::string const& path) const
{
    return WriteFileContents(path, Build());
}

} // namespace GAME::Test
