/*
 * Saves and restores registered variables as differences from a LoadTable record. Serialize writes
 * just the properties that differ from the record, and Deserialize reads them back into the same
 * variables by reference. The compact form identifies a property by its registration index, so
 * both sides must register the same properties in the same order; the verbose form uses names and
 * sizes and tolerates differences. Both calls also choose the stream that operator<< uses
 * afterwards, so extra values can follow the end mark if they are read in the order they were
 * written.
 */
#include "resources/Serializer.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "resources/LoadTable.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace GAME {
namespace {

// As an index this is 57005, so the compact form can number properties from 0 to 57004 only.
constexpr uint16_t kCompactEnd = 0xDEAD;
// Takes the place of a property name, so no property may be registered under it.
char const kVerboseEnd[] = "XXDoneXX";

void WriteValue(BinaryWriter& writer, std::string const& value)
{
    writer.WriteString(value);
}
void WriteValue(BinaryWriter& writer, int value)
{
    writer.WriteInt32(value);
}
// Used by operator<< only, because registered unsigned variables go through the int overloads.
void WriteValue(BinaryWriter& writer, unsigned int value)
{
    writer.WriteUInt32(value);
}
void WriteValue(BinaryWriter& writer, float value)
{
    writer.WriteFloat(value);
}
void WriteValue(BinaryWriter& writer, bool value)
{
    writer.WriteBool(value);
}

// Each read leaves the variable unchanged unless its whole value is there.
bool ReadValue(BinaryReader& reader, std::string& value)
{
    return reader.ReadString(value);
}
template <class T> bool ReadFixed(BinaryReader& reader, T& value)
{
    static_assert(sizeof(T) == 4);
    T read;
    if (!reader.ReadBytes(&read, sizeof(read)))
        return false;
    value = read;
    return true;
}
bool ReadValue(BinaryReader& reader, int& value)
{
    return ReadFixed(reader, value);
}
bool ReadValue(BinaryReader& reader, unsigned int& value)
{
    return ReadFixed(reader, value);
}
bool ReadValue(BinaryReader& reader, float& value)
{
    return ReadFixed(reader, value);
}
// A bool takes a whole 32-bit word in the stream. Any non-zero word gives true, and no raw byte is
// ever copied into the bool itself.
bool ReadValue(BinaryReader& reader, bool& value)
{
    uint32_t word = 0;
    if (!ReadFixed(reader, word))
        return false;
    value = word != 0;
    return true;
}

// Must match what WriteString produces, since ReadVerbose gives the value exactly this many bytes:
// "abc" counts as 3 + 4 = 7.
uint32_t ValueSize(std::string const& value)
{
    return static_cast<uint32_t>(value.size() + 4);
}
template <class T> uint32_t ValueSize(T const&)
{
    return 4;
}

bool EqualsRecord(LoadTable const& record, std::string const& name, std::string const& value)
{
    return value == record.GetValue(name, "");
}
bool EqualsRecord(LoadTable const& record, std::string const& name, int value)
{
    return value == record.GetInt(name, 0);
}
// Comparing bits also tells the two zeros apart: -0.0f against a recorded 0.0f counts as different
// and is written.
bool EqualsRecord(LoadTable const& record, std::string const& name, float value)
{
    // The 32-bit values, so that a NaN equal to its record is not written
    // again and again.
    return std::bit_cast<uint32_t>(value) == std::bit_cast<uint32_t>(record.GetFloat(name, 0.0f));
}
bool EqualsRecord(LoadTable const& record, std::string const& name, bool value)
{
    return value == record.GetBool(name, false);
}

} // namespace

class Serializer::Property
{
public:
    explicit Property(std::string const& name) : m_name(name) {}
    virtual ~Property() = default;
    Property(Property const&) = delete;
    Property& operator=(Property const&) = delete;

    virtual void Write(BinaryWriter& writer) const = 0;
    // False when the value was not all there (the variable is unchanged).
    virtual bool Read(BinaryReader& reader) = 0;
    virtual uint32_t GetSize() const = 0;
    virtual bool EqualsRecord(LoadTable const& record) const = 0;

    std::string const& GetName() const { return m_name; }

private:
    std::string m_name;
};

namespace {

// Unsigned variables are registered as the int kind: the same 4 bytes, and
// the record read through GetInt.
template <class T> class TypedProperty final : public Serializer::Property
{
public:
    TypedProperty(std::string const& name, T& variable) : Property(name), m_variable(variable) {}

    void Write(BinaryWriter& writer) const override { WriteValue(writer, m_variable); }
    bool Read(BinaryReader& reader) override { return ReadValue(reader, m_variable); }
    uint32_t GetSize() const override { return ValueSize(m_variable); }
    bool EqualsRecord(LoadTable const& record) const override
    {
        // Qualified because the member function of the same name hides the free overloads.
        return GAME::EqualsRecord(record, GetName(), m_variable);
    }

private:
    // A reference, not a copy: the variable must stay alive and in place for as long as the
    // serializer is used.
    T& m_variable;
};

} // namespace

Serializer::Serializer() = default;

Serializer::~Serializer() = default;

// The map keeps a plain pointer, which stays valid when the vector grows because only the owning
// pointers move. If a name is registered twice, both properties keep their index, but lookup by
// name finds the later one.
void Serializer::Add(std::unique_ptr<Property> property)
{
    m_names[property->GetName()] = property.get();
    m_properties.push_back(std::move(property));
}

void Serializer::Register(std::string const& name, std::string& variable)
{
    Add(std::make_unique<TypedProperty<std::string>>(name, variable));
}

void Serializer::Register(std::string const& name, int& variable)
{
    Add(std::make_unique<TypedProperty<int>>(name, variable));
}

void Serializer::Register(std::string const& name, unsigned int& variable)
{
    // Signed and unsigned forms of one type may alias.
    Add(std::make_unique<TypedProperty<int>>(name, reinterpret_cast<int&>(variable)));
}

void Serializer::Register(std::string const& name, float& variable)
{
    Add(std::make_unique<TypedProperty<float>>(name, variable));
}

void Serializer::Register(std::string const& name, bool& variable)
{
    Add(std::make_unique<TypedProperty<bool>>(name, variable));
}

void Serializer::Serialize(LoadTable const& record, BinaryWriter* writer, bool compact) const
{
    // Set before the null test, so a null writer also detaches operator<<. The pointer is kept
    // after the return, so the writer must outlive any later use of operator<<.
    m_writer = writer;
    m_reader = nullptr;
    if (writer == nullptr)
        return;
    for (size_t i = 0; i < m_properties.size(); ++i) {
        Property const& property = *m_properties[i];
        if (property.EqualsRecord(record))
            continue;
        if (compact) {
            // The index counts skipped properties too. If only the third of three differs and is
            // an int, the stream is index 2, four value bytes and the end mark: 8 bytes.
            writer->WriteUInt16(static_cast<uint16_t>(i));
        } else {
            writer->WriteString(property.GetName());
            writer->WriteUInt32(property.GetSize());
        }
        property.Write(*writer);
    }
    if (compact)
        writer->WriteUInt16(kCompactEnd);
    else
        writer->WriteString(kVerboseEnd);
}

// Properties equal to the record are not in the stream, so the variables must already hold the
// record's values; those not mentioned are left as they are.
void Serializer::Deserialize(BinaryReader* reader, bool compact)
{
    m_reader = reader;
    m_writer = nullptr;
    if (reader == nullptr)
        return;
    while (compact ? ReadCompact(*reader) : ReadVerbose(*reader)) {
    }
}

bool Serializer::ReadCompact(BinaryReader& reader)
{
    uint16_t index = 0;
    // An unknown index ends the reading because, without its type, the length of the value that
    // follows cannot be known.
    if (!reader.ReadBytes(&index, sizeof(index)) || index == kCompactEnd || index >= m_properties.size())
        return false;
    // Nothing marks where a compact value ends, so one that is not all there
    // (a cut stream, a string over the limit) ends the reading.
    return m_properties[index]->Read(reader);
}

bool Serializer::ReadVerbose(BinaryReader& reader)
{
    std::string name;
    uint32_t size = 0;
    // The end name is tested before the size is read because no size follows it. A size beyond the
    // remaining bytes is refused, which keeps the slice below inside the data.
    if (!reader.ReadString(name) || name == kVerboseEnd || !reader.ReadBytes(&size, sizeof(size)) ||
        size > reader.GetRemaining())
        return false;
    // The value is read within the size it declares and the next property
    // starts after it, whatever the value turns out to hold.
    BinaryReader value(reader.GetData() + reader.GetPosition(), size);
    reader.Skip(size);
    auto const found = m_names.find(name);
    // An unknown name is passed over. A failed read does not stop the loop either: an int declared
    // with size 2 keeps its old value and the next property is still read.
    if (found != m_names.end())
        found->second->Read(value);
    return true;
}

// Reads or writes depending on whether Deserialize or Serialize was called last, since each clears
// the other's pointer. A failed read leaves the value unchanged and is not reported.
template <class T> Serializer& Serializer::Stream(T& value)
{
    if (m_reader != nullptr)
        ReadValue(*m_reader, value);
    else if (m_writer != nullptr)
        WriteValue(*m_writer, value);
    return *this;
}

Serializer& Serializer::operator<<(std::string& value)
{
    return Stream(value);
}

Serializer& Serializer::operator<<(int& value)
{
    return Stream(value);
}

Serializer& Serializer::operator<<(unsigned int& value)
{
    return Stream(value);
}

Serializer& Serializer::operator<<(float& value)
{
    return Stream(value);
}

Serializer& Serializer::operator<<(bool& value)
{
    return Stream(value);
}

} // namespace GAME
