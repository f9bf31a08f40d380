// The emitter block and its older untagged predecessor.

#include "effects/EmitterData.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/PathUtils.h"

#include <cstring>

namespace GAME {
namespace {

constexpr char kTag[4] = {'P', 'F', 'X', '1'};
constexpr uint32_t kBlockId = 0;
constexpr size_t kWordBytes = 4;
// A curve block without points: domain, range and point count.
constexpr size_t kSmallestCurveBytes = 12;

// Reads a run of words and remembers whether any did not fit, so that a block
// is checked once at its end.
class FieldReader
{
public:
    explicit FieldReader(BinaryReader& reader) : m_reader(reader) {}

    uint32_t UInt32() { return Fits(kWordBytes) ? m_reader.ReadUInt32() : 0; }
    int32_t Int32() { return Fits(kWordBytes) ? m_reader.ReadInt32() : 0; }
    float Float() { return Fits(kWordBytes) ? m_reader.ReadFloat() : 0.0f; }
    bool Bool() { return UInt32() != 0; }
    // A count of entries of at least `entryBytes` each; a count the data
    // cannot hold fails the block at once.
    uint32_t Count(size_t entryBytes)
    {
        uint32_t const count = UInt32();
        if (!m_reader.HasRecords(count, entryBytes))
            m_ok = false;
        return m_ok ? count : 0;
    }
    // A length-prefixed string. A length over the limit or past the end
    // leaves `text` as it was and consumes only the length word; the fields
    // behind it are then read from the string's bytes, within the data.
    void String(std::string& text)
    {
        if (Fits(kWordBytes))
            m_reader.ReadString(text);
    }
    void Curve(CurveData& curve)
    {
        if (m_ok && !curve.BinaryRead(m_reader))
            m_ok = false;
    }
    bool Ok() const { return m_ok; }

private:
    bool Fits(size_t bytes)
    {
        if (m_ok && m_reader.GetRemaining() < bytes)
            m_ok = false;
        return m_ok;
    }

    BinaryReader& m_reader;
    bool m_ok = true;
};

} // namespace

void EmitterData::BinaryWrite(BinaryWriter& writer) const
{
    writer.WriteBytes(kTag, sizeof(kTag));
    writer.BeginChunk(kBlockId);
    writer.WriteUInt32(kNumStrings);
    for (std::string const& text : m_strings)
        writer.WriteString(text);
    writer.WriteUInt32(kNumBooleans);
    for (bool value : m_booleans)
        writer.WriteBool(value);
    writer.WriteUInt32(kNumIntegers);
    for (int32_t value : m_integers)
        writer.WriteInt32(value);
    writer.WriteUInt32(kNumFloats);
    for (float value : m_floats)
        writer.WriteFloat(value);
    writer.WriteUInt32(kNumCurves);
    for (CurveData const& curve : m_curves)
        curve.BinaryWrite(writer);
    writer.EndChunk();
}

bool EmitterData::BinaryRead(BinaryReader& reader)
{
    size_t const start = reader.GetPosition();
    // Read into a copy so that a refused block changes nothing.
    EmitterData read(*this);
    if (!read.InternalBinaryRead(reader)) {
        reader.SetPosition(start);
        return false;
    }
    *this = read;
    return true;
}

bool EmitterData::InternalBinaryRead(BinaryReader& reader)
{
    size_t const start = reader.GetPosition();
    char tag[sizeof(kTag)] = {};
    if (!reader.ReadBytes(tag, sizeof(tag)) || std::memcmp(tag, kTag, sizeof(kTag)) != 0) {
        reader.SetPosition(start);
        return OldBinaryRead(reader);
    }

    FieldReader fields(reader);
    fields.UInt32(); // block id
    fields.UInt32(); // block length, not needed to read the block
    // Counts above the definition's sizes are read and their extra entries
    // dropped, so nothing is written past the definition.
    uint32_t const stringCount = fields.Count(kWordBytes);
    for (uint32_t i = 0; i < stringCount && fields.Ok(); ++i) {
        std::string extra;
        fields.String(i < kNumStrings ? m_strings[i] : extra);
    }
    NormalizeFileName(m_strings[dropDecalName]);

    uint32_t const booleanCount = fields.Count(kWordBytes);
    for (uint32_t i = 0; i < booleanCount && fields.Ok(); ++i) {
        bool const value = fields.Bool();
        if (i < kNumBooleans)
            m_booleans[i] = value;
    }
    ApplyLoopToCurves();

    uint32_t const integerCount = fields.Count(kWordBytes);
    for (uint32_t i = 0; i < integerCount && fields.Ok(); ++i) {
        int32_t const value = fields.Int32();
        if (i < kNumIntegers)
            m_integers[i] = value;
    }
    uint32_t const floatCount = fields.Count(kWordBytes);
    for (uint32_t i = 0; i < floatCount && fields.Ok(); ++i) {
        float const value = fields.Float();
        if (i < kNumFloats)
            m_floats[i] = value;
    }
    uint32_t const curveCount = fields.Count(kSmallestCurveBytes);
    for (uint32_t i = 0; i < curveCount && fields.Ok(); ++i) {
        CurveData extra;
        fields.Curve(i < kNumCurves ? m_curves[i] : extra);
    }
    return fields.Ok();
}

bool EmitterData::OldBinaryRead(BinaryReader& reader)
{
    FieldReader fields(reader);
    fields.String(m_strings[textureName]);
    uint32_t const sourceBlend = fields.UInt32();
    uint32_t const destinationBlend = fields.UInt32();
    if (!fields.Ok())
        return false;
    UpdateShader(sourceBlend, destinationBlend);
    SetLoop(fields.Bool());
    for (int i = 1; i <= 3; ++i)
        m_booleans[i] = fields.Bool();
    m_integers[0] = fields.Int32();
    m_booleans[4] = fields.Bool();
    m_integers[1] = fields.Int32();
    m_booleans[5] = fields.Bool();
    for (float& value : m_floats)
        value = fields.Float();
    int32_t const curveCount = fields.Int32();
    if (curveCount >= 1 && curveCount <= kNumCurves) {
        for (int32_t i = 0; i < curveCount && fields.Ok(); ++i)
            fields.Curve(m_curves[i]);
    }
    return fields.Ok();
}

} // namespace GAME
