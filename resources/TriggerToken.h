#pragma once

#include <string>

namespace GAME {

class CheckedReader;
class CheckedWriter;
class IOStream;

// Names a trigger of the game world, so that triggers can be matched up and
// saved. It streams itself through a property stream as a block of "name",
// "fileReferenceCount" (always 0 when written) and that many
// "fileReference" strings (read and dropped), and through the checked
// streams as its name alone. A plain value; one thread uses a token at a
// time.
class TriggerToken
{
public:
    TriggerToken() = default;
    explicit TriggerToken(std::string const& name) : m_name(name) {}
    TriggerToken(TriggerToken const&) = default;
    TriggerToken& operator=(TriggerToken const&) = default;
    virtual ~TriggerToken() = default;

    // Same length and same bytes: names differing only in case differ.
    bool operator==(TriggerToken const& other) const { return m_name == other.m_name; }

    void StreamProperties(IOStream* stream);
    void WriteProperties(CheckedWriter& writer) const;
    void ReadProperties(CheckedReader& reader);

    std::string const& GetName() const { return m_name; }
    void SetName(std::string const& name) { m_name = name; }

private:
    std::string m_name;
};

} // namespace GAME
