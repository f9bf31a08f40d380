#pragma once

#include <string>
#include <utility>
#include <vector>

namespace GAME::Test {

// Writes text records: one "name,value," line per field, in the order the
// fields are added (a name may be given twice, to test which value wins).
class TextRecordWriter
{
public:
    TextRecordWriter& Field(std::string const& name, std::string const& value);
    std::string Build() const;
    bool WriteFile(std::string const& path) const;

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};

} // namespace GAME::Test
