#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class LoadTable;

// Writes the state of an object as named, typed properties and reads it back.
// The object registers its member variables once; Serialize then writes only
// those whose value differs from the object's record, either compact (each
// property by its registration index, so the reader must register the same
// properties in the same order) or verbose (by name and size, so a reader
// with other properties skips what it does not know). operator<< carries
// values outside the property list the same way. Bytes are little-endian
// through BinaryWriter and BinaryReader.
//
// Compact: per property a u16 index and the value, ended by the u16 0xDEAD.
// Verbose: per property the name (u32 length + bytes), a u32 value size and
// the value, ended by the name "XXDoneXX". Values: strings as a u32 length
// and the bytes, integers and floats as 4 bytes, bools as a u32 0 or 1.
//
// What is read comes from saved games: every read is bounded by the reader,
// and a stream cut short or naming more bytes than it holds ends the reading
// with the rest of the variables unchanged. One thread uses a serializer at a
// time.
class Serializer
{
public:
    class Property;

    Serializer();
    ~Serializer();
    // The properties refer to one object's variables: a copy would refer to
    // the same ones.
    Serializer(Serializer const&) = delete;
    Serializer& operator=(Serializer const&) = delete;

    // Registration order is the compact format. A name registered twice
    // keeps both properties; reading by name finds the later one.
    void Register(std::string const& name, std::string& variable);
    void Register(std::string const& name, int& variable);
    void Register(std::string const& name, unsigned int& variable);
    void Register(std::string const& name, float& variable);
    void Register(std::string const& name, bool& variable);

    void Serialize(LoadTable const& record, BinaryWriter* writer, bool compact) const;
    void Deserialize(BinaryReader* reader, bool compact);
    bool IsReading() const { return m_reader != nullptr; }

    // Reads the value when a reader is set (a value that is not all there
    // leaves the variable unchanged), otherwise writes it to the writer.
    Serializer& operator<<(std::string& value);
    Serializer& operator<<(int& value);
    Serializer& operator<<(unsigned int& value);
    Serializer& operator<<(float& value);
    Serializer& operator<<(bool& value);

private:
    void Add(std::unique_ptr<Property> property);
    // False when the value was not all there: the caller stops reading.
    bool ReadCompact(BinaryReader& reader);
    bool ReadVerbose(BinaryReader& reader);
    template <class T> Serializer& Stream(T& value);

    std::vector<std::unique_ptr<Property>> m_properties;
    std::map<std::string, Property*> m_names;
    mutable BinaryWriter* m_writer = nullptr;
    mutable BinaryReader* m_reader = nullptr;
};

} // namespace GAME
