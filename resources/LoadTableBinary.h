#pragma once

#include "resources/IdHashTable.h"
#include "resources/LoadTable.h"

#include <cstdint>
#include <vector>

namespace GAME {

class DatabaseArchive;

// A record of the game database, decoded from the bytes the DatabaseArchive
// returns for it. Values are typed in the file and never converted: a getter
// of another type than the stored one gives the caller's default. Field names
// and string values resolve through the archive's string table; the archive
// must outlive the record. Filled once, then read by any number of threads
// (each getter holds the record's lock).
class LoadTableBinary : public LoadTable
{
public:
    explicit LoadTableBinary(DatabaseArchive* archive);
    ~LoadTableBinary() override;

    // Reads field entries from the reader's position to its end. A record
    // whose entries run past its bytes is logged and left without fields.
    void Deserialize(BinaryReader& reader) override;
    using LoadTable::Deserialize;
    // A text dump in the text record's line shape, in field-index order.
    void Serialize(FILE* file) const override;

    char const* GetValue(std::string const& name, char const* defaultValue) const override;
    char const* GetValue(char const* name, char const* defaultValue) const override;
    int GetInt(std::string const& name, int defaultValue) const override;
    int GetInt(char const* name, int defaultValue) const override;
    float GetFloat(std::string const& name, float defaultValue) const override;
    float GetFloat(char const* name, float defaultValue) const override;
    bool GetBool(std::string const& name, bool defaultValue) const override;
    bool GetBool(char const* name, bool defaultValue) const override;
    void GetArrayInt(std::string const& name, mem::vector<int>& values) const override;
    void GetArrayInt(char const* name, mem::vector<int>& values) const override;
    int GetArrayInt(std::string const& name, unsigned index, int defaultValue) const override;
    int GetArrayInt(char const* name, unsigned index, int defaultValue) const override;
    void GetArrayFloat(std::string const& name, mem::vector<float>& values) const override;
    void GetArrayFloat(char const* name, mem::vector<float>& values) const override;
    float GetArrayFloat(std::string const& name, unsigned index, float defaultValue) const override;
    float GetArrayFloat(char const* name, unsigned index, float defaultValue) const override;
    void GetArrayValue(std::string const& name, mem::vector<std::string>& values) const override;
    void GetArrayValue(char const* name, mem::vector<std::string>& values) const override;
    std::string GetArrayValue(std::string const& name, unsigned index, char const* defaultValue) const override;
    std::string GetArrayValue(char const* name, unsigned index, char const* defaultValue) const override;
    unsigned GetNumElementsForField(std::string const& name) const override;
    unsigned GetNumElementsForField(char const* name) const override;

    size_t GetNumFields() const { return m_fields.size(); }

private:
    struct FieldEntry
    {
        uint32_t type;
        int32_t firstValue;
        uint32_t count;
    };

    int NameId(std::string const& name) const;
    int NameId(char const* name) const;
    // The field with that name id and type holding at least one value, or null;
    // the caller holds the lock.
    FieldEntry const* FindField(int nameId) const;
    FieldEntry const* FindValues(int nameId, uint32_t type) const;
    char const* StringText(int32_t id) const;

    template <typename T>
    T ArrayElement(int nameId, uint32_t type, std::vector<T> const& store, unsigned index, T defaultValue) const;
    template <typename T>
    void ArrayElements(int nameId, uint32_t type, std::vector<T> const& store, mem::vector<T>& values) const;
    int ArrayInt(int nameId, unsigned index, int defaultValue) const;
    float ArrayFloat(int nameId, unsigned index, float defaultValue) const;
    char const* Value(int nameId, char const* defaultValue) const;
    bool Bool(int nameId, bool defaultValue) const;
    void ArrayInts(int nameId, mem::vector<int>& values) const;
    void ArrayFloats(int nameId, mem::vector<float>& values) const;
    void ArrayValues(int nameId, mem::vector<std::string>& values) const;
    std::string ArrayValue(int nameId, unsigned index, char const* defaultValue) const;
    unsigned NumElements(int nameId) const;

    std::vector<int32_t> m_ints;
    std::vector<float> m_floats;
    std::vector<int32_t> m_stringIds;
    std::vector<bool> m_bools;
    std::vector<FieldEntry> m_fields;
    IdHashTable<uint32_t> m_fieldIndex;
    DatabaseArchive* m_archive;
};

} // namespace GAME
