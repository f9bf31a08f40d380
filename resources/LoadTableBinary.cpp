/*
 * Decodes a database record into one value store per type and answers typed reads from them.
 * Deserialize walks the bytes twice, first to check and count, then to copy the values and build
 * an index from name id to field entry. A field entry holds the type, the position of its first
 * value in that type's store and the number of values. The public getters turn the name into an id
 * before any lock is taken, and the shared helpers then lock, find the entry, compare its type and
 * read the store. Strings are stored as ids and become text only when read, through the archive.
 */
#include "resources/LoadTableBinary.h"

#include "core/BinaryReader.h"
#include "core/Log.h"
#include "core/NumberText.h"
#include "resources/DatabaseArchive.h"
#include "resources/RecordFields.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

// Stands in for text that cannot be resolved, so StringText never returns null to fputs, to "%s"
// or to a std::string constructor.
char const kEmptyText[] = "";

} // namespace

// The archive is not owned. Null is accepted: names then resolve to -1 and every getter gives its
// default.
LoadTableBinary::LoadTableBinary(DatabaseArchive* archive) : m_archive(archive) {}

LoadTableBinary::~LoadTableBinary() = default;

void LoadTableBinary::Deserialize(BinaryReader& reader)
{
    CriticalSectionLock lock(m_lock);
    uint8_t const* bytes = reader.GetData() + reader.GetPosition();
    size_t const size = reader.GetRemaining();
    // The reader is moved to its end before the bytes are checked, so a damaged record is consumed
    // too. The bytes pointer was taken first and stays in use for both passes.
    reader.SetPosition(reader.GetSize());

    // One counter per stored type, indexed by the type value itself; the kBool bound below keeps
    // that index inside the array.
    size_t values[4] = {};
    size_t fields = 0;
    bool const intact = RecordFields::ForEach(bytes, size, [&](RecordFields::Field const& field) {
        // Fields of higher types are left out here and again in the second pass. Both tests must
        // agree, or the stores would be sized for other fields than those written.
        if (field.type <= RecordFields::kBool) {
            values[field.type] += field.count;
            ++fields;
        }
    });
    // Nothing has been stored up to this point, so returning here leaves the record as it was
    // before the call.
    if (!intact) {
        Log(LOG_ERROR, "LoadTableBinary: a field runs past the end of its %zu-byte record", size);
        return;
    }

    size_t const firstInt = m_ints.size();
    size_t const firstFloat = m_floats.size();
    size_t const firstString = m_stringIds.size();
    size_t const firstBool = m_bools.size();
    // The stores get their full size now because the second pass writes by position instead of
    // appending.
    m_ints.resize(firstInt + values[RecordFields::kInt]);
    m_floats.resize(firstFloat + values[RecordFields::kFloat]);
    m_stringIds.resize(firstString + values[RecordFields::kString]);
    m_bools.resize(firstBool + values[RecordFields::kBool]);
    m_fields.reserve(m_fields.size() + fields);
    m_fieldIndex.Reset(IdHashTable<uint32_t>::BucketPower(fields / 2), fields, 0);

    // The next free position in each store. In a fresh record with an int field of 2 values, a
    // float field of 1 and an int field of 3, the fields start at 0, 0 and 2, and m_ints ends with
    // 5 values.
    size_t next[4] = {firstInt, firstFloat, firstString, firstBool};
    // The result is not checked, as the same bytes have already passed the first walk.
    RecordFields::ForEach(bytes, size, [&](RecordFields::Field const& field) {
        uint32_t const type = field.type;
        if (type > RecordFields::kBool)
            return;
        size_t const first = next[type];
        uint8_t const* source = bytes + field.valuesOffset;
        for (size_t i = 0; i < field.count; ++i) {
            // Every value takes four bytes in the record whatever its type, bools included.
            uint32_t const word = RecordFields::LoadWord(source + 4 * i);
            switch (type) {
            case RecordFields::kInt:
                m_ints[first + i] = static_cast<int32_t>(word);
                break;
            case RecordFields::kFloat:
                // Copies the bit pattern instead of converting the number: the word 0x3F800000
                // becomes 1.0f, where a cast would give 1065353216.0f.
                std::memcpy(&m_floats[first + i], &word, sizeof(float));
                break;
            case RecordFields::kString:
                m_stringIds[first + i] = static_cast<int32_t>(word);
                break;
            // Only kBool can arrive here, since higher types returned above. Any non-zero word is
            // true.
            default:
                m_bools[first + i] = word != 0;
                break;
            }
        }
        next[type] += field.count;
        // A field without values gets an entry as well: NumElements reports 0 for it, and
        // FindValues treats it as absent.
        m_fields.push_back({type, static_cast<int32_t>(first), field.count});
        // The key is the string id of the name, and the stored value is the position of the entry
        // just pushed.
        m_fieldIndex.Insert(RecordFields::LoadWord(bytes + field.nameOffset),
                            static_cast<int32_t>(m_fields.size() - 1));
    });
}

// Writes one line per field with its values joined by ';', so an int field holding 1, 2 and 3 ends
// in ",1;2;3," after its name. A field without values still gets a line, with nothing between the
// commas.
void LoadTableBinary::Serialize(FILE* file) const
{
    CriticalSectionLock lock(m_lock);
    m_fieldIndex.ForEach([&](uint32_t nameId, int32_t fieldIndex) {
        FieldEntry const& field = m_fields[fieldIndex];
        std::fprintf(file, "%s,", StringText(static_cast<int32_t>(nameId)));
        for (uint32_t i = 0; i < field.count; ++i) {
            if (i > 0)
                std::fputc(';', file);
            size_t const at = field.firstValue + i;
            switch (field.type) {
            case RecordFields::kInt:
                std::fprintf(file, "%d", m_ints[at]);
                break;
            case RecordFields::kFloat: {
                std::fputs(FormatFixed(m_floats[at], 6).c_str(), file);
                break;
            }
            case RecordFields::kString:
                std::fputs(StringText(m_stringIds[at]), file);
                break;
            default:
                // Written as digits because the text record's GetBool scans a number and would not
                // accept a word.
                std::fputc(m_bools[at] ? '1' : '0', file);
                break;
            }
        }
        std::fputs(",\n", file);
    });
}

// Both overloads give -1 when there is no archive, which FindField takes as "no such field". They
// read only the archive pointer and its string table, so they run outside the record's lock.
int LoadTableBinary::NameId(std::string const& name) const
{
    return m_archive ? m_archive->GetStringTable().IndexOf(name) : -1;
}

int LoadTableBinary::NameId(char const* name) const
{
    return m_archive ? m_archive->GetStringTable().IndexOf(name) : -1;
}

LoadTableBinary::FieldEntry const* LoadTableBinary::FindField(int nameId) const
{
    // Must come before the cast, which would turn -1 into the valid-looking key 4294967295.
    if (nameId < 0)
        return nullptr;
    int32_t const* field = m_fieldIndex.Find(static_cast<uint32_t>(nameId));
    return field ? &m_fields[*field] : nullptr;
}

// The check for at least one value is what lets callers read firstValue directly and compute count
// - 1 without wrapping.
LoadTableBinary::FieldEntry const* LoadTableBinary::FindValues(int nameId, uint32_t type) const
{
    FieldEntry const* field = FindField(nameId);
    return field && field->type == type && field->count > 0 ? field : nullptr;
}

char const* LoadTableBinary::StringText(int32_t id) const
{
    char const* text = m_archive ? m_archive->GetString(id) : nullptr;
    return text ? text : kEmptyText;
}

// Gives the first value of a string field. An id the archive cannot resolve gives empty text and
// not the default, which is kept for a missing field, another type or no values.
char const* LoadTableBinary::Value(int nameId, char const* defaultValue) const
{
    CriticalSectionLock lock(m_lock);
    FieldEntry const* field = FindValues(nameId, RecordFields::kString);
    return field ? StringText(m_stringIds[field->firstValue]) : defaultValue;
}

// Clamps the index to the last value: for a field starting at 2 with 3 values, index 7 becomes 2
// and store[4] is read. The store must be the one that belongs to the type, since firstValue is a
// position in that store alone.
template <typename T>
T LoadTableBinary::ArrayElement(int nameId, uint32_t type, std::vector<T> const& store, unsigned index,
                                T defaultValue) const
{
    CriticalSectionLock lock(m_lock);
    FieldEntry const* field = FindValues(nameId, type);
    return field ? store[field->firstValue + std::min(index, field->count - 1)] : defaultValue;
}

// A field's values lie side by side in their store, so one range copy is enough. Nothing is
// filtered: a field holding a single 0 gives {0}. The output is cleared first, so an unknown name
// or another type leaves it empty.
template <typename T>
void LoadTableBinary::ArrayElements(int nameId, uint32_t type, std::vector<T> const& store,
                                    mem::vector<T>& values) const
{
    CriticalSectionLock lock(m_lock);
    values.clear();
    if (FieldEntry const* field = FindValues(nameId, type))
        values.assign(store.begin() + field->firstValue, store.begin() + field->firstValue + field->count);
}

int LoadTableBinary::ArrayInt(int nameId, unsigned index, int defaultValue) const
{
    return ArrayElement<int32_t>(nameId, RecordFields::kInt, m_ints, index, defaultValue);
}

float LoadTableBinary::ArrayFloat(int nameId, unsigned index, float defaultValue) const
{
    return ArrayElement(nameId, RecordFields::kFloat, m_floats, index, defaultValue);
}

// Only fields stored as bools count: an int field holding 1 gives the default, whereas the text
// record reads "1" as true.
bool LoadTableBinary::Bool(int nameId, bool defaultValue) const
{
    CriticalSectionLock lock(m_lock);
    FieldEntry const* field = FindValues(nameId, RecordFields::kBool);
    return field ? m_bools[field->firstValue] : defaultValue;
}

// Does its own lookup instead of using ArrayElement because the stored id still has to be turned
// into text. The index is clamped in the same way.
std::string LoadTableBinary::ArrayValue(int nameId, unsigned index, char const* defaultValue) const
{
    CriticalSectionLock lock(m_lock);
    FieldEntry const* field = FindValues(nameId, RecordFields::kString);
    if (field)
        return StringText(m_stringIds[field->firstValue + std::min(index, field->count - 1)]);
    return defaultValue ? std::string(defaultValue) : std::string();
}

void LoadTableBinary::ArrayInts(int nameId, mem::vector<int>& values) const
{
    ArrayElements<int32_t>(nameId, RecordFields::kInt, m_ints, values);
}

void LoadTableBinary::ArrayFloats(int nameId, mem::vector<float>& values) const
{
    ArrayElements(nameId, RecordFields::kFloat, m_floats, values);
}

// An id without text becomes an empty string and is not skipped, so positions match the indexes of
// ArrayValue.
void LoadTableBinary::ArrayValues(int nameId, mem::vector<std::string>& values) const
{
    CriticalSectionLock lock(m_lock);
    values.clear();
    if (FieldEntry const* field = FindValues(nameId, RecordFields::kString)) {
        for (uint32_t i = 0; i < field->count; ++i)
            values.emplace_back(StringText(m_stringIds[field->firstValue + i]));
    }
}

// Uses FindField and not FindValues because the count is wanted whatever the type of the field.
unsigned LoadTableBinary::NumElements(int nameId) const
{
    CriticalSectionLock lock(m_lock);
    FieldEntry const* field = FindField(nameId);
    return field ? field->count : 0;
}

// Each public pair turns the name into an id (a constant's address through
// the string table's cache, a std::string through its map) and shares the rest.

char const* LoadTableBinary::GetValue(std::string const& name, char const* defaultValue) const
{
    return Value(NameId(name), defaultValue);
}

char const* LoadTableBinary::GetValue(char const* name, char const* defaultValue) const
{
    return Value(NameId(name), defaultValue);
}

int LoadTableBinary::GetInt(std::string const& name, int defaultValue) const
{
    // A single read is an array read at index 0, so a field holding 4 and 5 gives 4.
    return ArrayInt(NameId(name), 0, defaultValue);
}

int LoadTableBinary::GetInt(char const* name, int defaultValue) const
{
    return ArrayInt(NameId(name), 0, defaultValue);
}

float LoadTableBinary::GetFloat(std::string const& name, float defaultValue) const
{
    return ArrayFloat(NameId(name), 0, defaultValue);
}

float LoadTableBinary::GetFloat(char const* name, float defaultValue) const
{
    return ArrayFloat(NameId(name), 0, defaultValue);
}

bool LoadTableBinary::GetBool(std::string const& name, bool defaultValue) const
{
    return Bool(NameId(name), defaultValue);
}

bool LoadTableBinary::GetBool(char const* name, bool defaultValue) const
{
    return Bool(NameId(name), defaultValue);
}

void LoadTableBinary::GetArrayInt(std::string const& name, mem::vector<int>& values) const
{
    ArrayInts(NameId(name), values);
}

void LoadTableBinary::GetArrayInt(char const* name, mem::vector<int>& values) const
{
    ArrayInts(NameId(name), values);
}

int LoadTableBinary::GetArrayInt(std::string const& name, unsigned index, int defaultValue) const
{
    return ArrayInt(NameId(name), index, defaultValue);
}

int LoadTableBinary::GetArrayInt(char const* name, unsigned index, int defaultValue) const
{
    return ArrayInt(NameId(name), index, defaultValue);
}

void LoadTableBinary::GetArrayFloat(std::string const& name, mem::vector<float>& values) const
{
    ArrayFloats(NameId(name), values);
}

void LoadTableBinary::GetArrayFloat(char const* name, mem::vector<float>& values) const
{
    ArrayFloats(NameId(name), values);
}

float LoadTableBinary::GetArrayFloat(std::string const& name, unsigned index, float defaultValue) const
{
    return ArrayFloat(NameId(name), index, defaultValue);
}

float LoadTableBinary::GetArrayFloat(char const* name, unsigned index, float defaultValue) const
{
    return ArrayFloat(NameId(name), index, defaultValue);
}

void LoadTableBinary::GetArrayValue(std::string const& name, mem::vector<std::string>& values) const
{
    ArrayValues(NameId(name), values);
}

void LoadTableBinary::GetArrayValue(char const* name, mem::vector<std::string>& values) const
{
    ArrayValues(NameId(name), values);
}

std::string LoadTableBinary::GetArrayValue(std::string const& name, unsigned index, char const* defaultValue) const
{
    // The result is a copy, so unlike the pointer from GetValue it does not depend on the archive
    // staying alive.
    return ArrayValue(NameId(name), index, defaultValue);
}

std::string LoadTableBinary::GetArrayValue(char const* name, unsigned index, char const* defaultValue) const
{
    return ArrayValue(NameId(name), index, defaultValue);
}

unsigned LoadTableBinary::GetNumElementsForField(std::string const& name) const
{
    return NumElements(NameId(name));
}

unsigned LoadTableBinary::GetNumElementsForField(char const* name) const
{
    return NumElements(NameId(name));
}

} // namespace GAME
