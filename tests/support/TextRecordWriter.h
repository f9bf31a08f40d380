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

// The text record the tests read and the fuzz corpus starts from: one field
// for each case of the getters (empty values, a repeated name, arrays with
// empty, unparsable and trailing elements, words, dotted names, quotes).
std::string MakeSampleTextRecord();

} // namespace GAME::Test
