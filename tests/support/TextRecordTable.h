#pragma once

#include "core/BasicTextParser.h"
#include "resources/LoadTable.h"
#include "tests/support/TextRecordWriter.h"

#include <string>

namespace GAME::Test {

// The table of a text record written in code, kept with the text it was read
// from.
class TextRecordTable
{
public:
    explicit TextRecordTable(TextRecordWriter const& writer) : m_text(writer.Build())
    {
        BasicTextParser<char> parser(m_text.data(), m_text.size());
        m_table.Deserialize(parser);
    }
    LoadTable const& Table() const { return m_table; }

private:
    std::string m_text;
    LoadTable m_table;
};

} // namespace GAME::Test
