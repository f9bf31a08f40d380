#include "effects/EmitterData.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "tests/support/EffectFileWriter.h"
#include "tests/support/WrittenBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace GAME {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Written(EmitterData const& definition)
{
    BinaryWriter writer(0);
    definition.BinaryWrite(writer);
    return Bytes(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

using Test::WrittenBytes;

bool IsEmitterTime(int curve)
{
    auto const& list = EmitterData::kEmitterTimeCurves;
    return std::find(list.begin(), list.end(), curve) != list.end();
}

void ExpectSameCurve(CurveData const& a, CurveData const& b)
{
    EXPECT_EQ(a.GetPointList(), b.GetPointList());
    EXPECT_EQ(a.GetDomain(), b.GetDomain());
    EXPECT_EQ(a.GetRange(), b.GetRange());
    EXPECT_EQ(a.GetLoop(), b.GetLoop());
    EXPECT_EQ(a.GetColor(), b.GetColor());
    EXPECT_EQ(a.GetHalfGraph(), b.GetHalfGraph());
    EXPECT_EQ(a.GetValueBeyondDomain(), b.GetValueBeyondDomain());
}

void ExpectSameDefinition(EmitterData const& a, EmitterData const& b)
{
    for (int i = 0; i < EmitterData::kNumStrings; ++i)
        EXPECT_EQ(a.GetString(i), b.GetString(i)) << "string " << i;
    for (int i = 0; i < EmitterData::kNumBooleans; ++i)
        EXPECT_EQ(a.GetBoolean(i), b.GetBoolean(i)) << "switch " << i;
    for (int i = 0; i < EmitterData::kNumIntegers; ++i)
        EXPECT_EQ(a.GetInteger(i), b.GetInteger(i)) << "integer " << i;
    for (int i = 0; i < EmitterData::kNumFloats; ++i)
        EXPECT_EQ(a.GetFloat(i), b.GetFloat(i)) << "float " << i;
    for (int i = 0; i < EmitterData::kNumCurves; ++i) {
        SCOPED_TRACE(testing::Message() << "curve " << i);
        ExpectSameCurve(a.GetCurve(i), b.GetCurve(i));
    }
}

// An old, untagged block with the given blend factors and curve count; its
// curves are flat at 2.
Bytes OldBlock(uint32_t source, uint32_t destination, int32_t curveCount, bool loop = false)
{
    GAME::Test::OldEmitterBlock block;
    block.sourceBlend = source;
    block.destinationBlend = destination;
    block.curveCount = curveCount;
    block.switches[0] = loop;
    return GAME::Test::OldEmitterBlockBytes(block);
}

TEST(EmitterData, DefaultsOfEverySlot)
{
    EmitterData const definition;
    EXPECT_TRUE(definition.GetDebugLines());
    EXPECT_TRUE(definition.GetEnabled());
    EXPECT_EQ(definition.GetTextureName(), "Effects/Default/particletest.tex");
    EXPECT_EQ(definition.GetShaderName(), "Shaders/Particle/ParticleAdditive.ssh");
    EXPECT_EQ(definition.GetDropDecalName(), "");
    for (int i = 0; i < EmitterData::kNumBooleans; ++i)
        EXPECT_FALSE(definition.GetBoolean(i)) << i;
    EXPECT_EQ(definition.GetInteger(EmitterData::emissionShape), 0);
    EXPECT_EQ(definition.GetInteger(EmitterData::frameRate), 0);
    EXPECT_EQ(definition.GetFloat(EmitterData::particleLife), 10.0f);
    for (int i = 1; i < EmitterData::kNumFloats; ++i)
        EXPECT_EQ(definition.GetFloat(i), 0.0f);

    struct Curve
    {
        float range;
        float y0;
        float y1;
        PSColor color;
        bool halfGraph;
        float beyond;
    };
    Curve const curves[EmitterData::kNumCurves] = {
        {1, 1, 1, PSCOLOR_ALPHA, false, 0.01f},       {1, 0.5f, 0.5f, PSCOLOR_RED, false, 0.01f},
        {1, 0.5f, 0.5f, PSCOLOR_GREEN, false, 0.01f}, {1, 0.5f, 0.5f, PSCOLOR_BLUE, false, 0.01f},
        {720, 360, 360, PSCOLOR_DEFAULT, true, 0.5f}, {0.5f, 0.25f, 0.25f, PSCOLOR_DEFAULT, false, 0.01f},
        {200, 80, 80, PSCOLOR_DEFAULT, false, 0.01f}, {10, 0, 0, PSCOLOR_DEFAULT, false, 0.01f},
        {10, 5, 5, PSCOLOR_DEFAULT, true, 0.5f},      {10, 5, 5, PSCOLOR_DEFAULT, true, 0.5f},
        {10, 5, 5, PSCOLOR_DEFAULT, true, 0.5f},      {10, 5, 5, PSCOLOR_DEFAULT, true, 0.5f},
        {1, 0, 1, PSCOLOR_DEFAULT, false, 0.01f},     {1, 0, 1, PSCOLOR_DEFAULT, false, 0.01f},
        {360, 10, 10, PSCOLOR_DEFAULT, false, 0.01f}, {1, 0.5f, 0.5f, PSCOLOR_DEFAULT, false, 0.01f},
        {10, 5, 5, PSCOLOR_DEFAULT, true, 0.5f},      {4, 0, 0, PSCOLOR_DEFAULT, false, 0.01f},
        {6, 3, 3, PSCOLOR_DEFAULT, true, 3.0f},       {6, 3, 3, PSCOLOR_DEFAULT, true, 3.0f},
        {6, 3, 3, PSCOLOR_DEFAULT, true, 3.0f},       {1, 0, 0, PSCOLOR_DEFAULT, false, 0.01f},
        {1, 0.5f, 0.5f, PSCOLOR_RED, false, 0.01f},   {1, 0.5f, 0.5f, PSCOLOR_GREEN, false, 0.01f},
        {1, 0.5f, 0.5f, PSCOLOR_BLUE, false, 0.01f},  {15, 5, 5, PSCOLOR_DEFAULT, false, 0.01f},
    };
    for (int i = 0; i < EmitterData::kNumCurves; ++i) {
        SCOPED_TRACE(testing::Message() << "curve " << i);
        CurveData const& curve = definition.GetCurve(i);
        EXPECT_EQ(curve.GetDomain(), 10.0f);
        EXPECT_FALSE(curve.GetLoop());
        EXPECT_EQ(curve.GetRange(), curves[i].range);
        EXPECT_EQ(curve.GetPointList(), (std::vector<Vec2>{{0, curves[i].y0}, {10, curves[i].y1}}));
        EXPECT_EQ(curve.GetColor(), curves[i].color);
        EXPECT_EQ(curve.GetHalfGraph(), curves[i].halfGraph);
        EXPECT_FLOAT_EQ(curve.GetValueBeyondDomain(), curves[i].beyond);
        EXPECT_EQ(curve.GetNumSegments(), 1u);
    }
}

TEST(EmitterData, LoopSwitchDrivesTheEmitterTimeCurves)
{
    EmitterData definition;
    definition.SetLoop(true);
    EXPECT_TRUE(definition.GetLoop());
    for (int i = 0; i < EmitterData::kNumCurves; ++i)
        EXPECT_EQ(definition.GetCurve(i).GetLoop(), IsEmitterTime(i)) << i;

    // A copy's emitter-time curves follow its switch, whatever they held.
    definition.GetCurve(EmitterData::speed).SetLoop(false);
    EmitterData const copy(&definition);
    EXPECT_TRUE(copy.GetCurve(EmitterData::speed).GetLoop());
    EmitterData assigned;
    assigned = definition;
    EXPECT_TRUE(assigned.GetCurve(EmitterData::speed).GetLoop());
    EXPECT_FALSE(assigned.GetCurve(EmitterData::alpha).GetLoop());
}

TEST(EmitterData, WriteAndReadBackAChangedDefinition)
{
    EmitterData written;
    written.SetTextureName("Effects/Fire/flame.tex");
    written.SetShaderName("Shaders/Particle/ParticleCombine.ssh");
    written.SetDropDecalName("records/fx/scorch.dbr");
    written.SetLoop(true);
    for (int i : {EmitterData::light, EmitterData::lightAlways, EmitterData::reservedSwitch9})
        written.SetBoolean(i, true);
    written.SetInteger(EmitterData::emissionShape, 4);
    written.SetInteger(EmitterData::frameRate, -7);
    written.SetFloat(EmitterData::initialRotationY, 45.5f);
    CurveData& size = written.GetCurve(EmitterData::size);
    size.GetPointList() = {{0, 0.1f}, {2.5f, 0.4f}, {10, 0}};
    size.UpdateSegmentList();
    written.GetCurve(EmitterData::lightRadius).SetRange(30.0f);

    Bytes const bytes = Written(written);
    // The block length counts every byte behind its own field.
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 8, 4);
    EXPECT_EQ(length, bytes.size() - 12);
    EXPECT_EQ(std::memcmp(bytes.data(), "PFX1", 4), 0);

    EmitterData read;
    read.SetDebugLines(false);
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(read.BinaryRead(reader));
    EXPECT_EQ(reader.GetRemaining(), 0u);
    ExpectSameDefinition(read, written);
    // Reading never touches the two flags.
    EXPECT_FALSE(read.GetDebugLines());
    EXPECT_TRUE(read.GetEnabled());
    EXPECT_TRUE(read.GetCurve(EmitterData::emissionRate).GetLoop());
    EXPECT_FALSE(read.GetCurve(EmitterData::alpha).GetLoop());
    EXPECT_FLOAT_EQ(read.GetCurve(EmitterData::size).GetYFast(5.0f), 0.4f * 5.0f / 7.5f);
}

TEST(EmitterData, DefaultRoundTripAndDropDecalNormalising)
{
    EmitterData defaults;
    EmitterData read;
    {
        BinaryReader empty(nullptr, 0);
        EXPECT_FALSE(read.BinaryRead(empty));
    }
    Bytes bytes = Written(defaults);
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(read.BinaryRead(reader));
    ExpectSameDefinition(read, defaults);

    defaults.SetDropDecalName("Records\\FX\\Decals\\Scorch.DBR");
    bytes = Written(defaults);
    BinaryReader decalReader(bytes.data(), bytes.size());
    ASSERT_TRUE(read.BinaryRead(decalReader));
    EXPECT_EQ(read.GetDropDecalName(), "records/fx/decals/scorch.dbr");
    // Only the drop decal name is normalised.
    EXPECT_EQ(read.GetTextureName(), "Effects/Default/particletest.tex");
}

TEST(EmitterData, OldBlockTakesItsShaderFromTheBlendFactors)
{
    struct Case
    {
        uint32_t source;
        uint32_t destination;
        char const* shader;
    };
    Case const cases[] = {
        {6, 0, "Shaders/Particle/ParticleAdditive.ssh"},
        {6, 8, "Shaders/Particle/ParticleCombine.ssh"},
        {9, 0, "Shaders/Particle/ParticleAdditiveSmooth.ssh"},
        {1, 1, "Shaders/Particle/Custom.ssh"},
        {8, 6, "Shaders/Particle/Custom.ssh"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.destination);
        EmitterData definition;
        definition.SetShaderName("Shaders/Particle/Custom.ssh");
        Bytes const bytes = OldBlock(c.source, c.destination, 3);
        BinaryReader reader(bytes.data(), bytes.size());
        ASSERT_TRUE(definition.BinaryRead(reader));
        EXPECT_EQ(definition.GetShaderName(), c.shader);
    }
    // The untouched default name stays for an unknown pair.
    EmitterData definition;
    Bytes const bytes = OldBlock(1, 1, 3);
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(definition.BinaryRead(reader));
    EXPECT_EQ(definition.GetShaderName(), "Shaders/Particle/ParticleAdditive.ssh");
}

TEST(EmitterData, OldBlockFillsItsSlotsInOrder)
{
    EmitterData definition;
    Bytes const bytes = OldBlock(6, 0, 3, true);
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(definition.BinaryRead(reader));
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_EQ(definition.GetTextureName(), "Old/Texture.tex");
    bool const switches[] = {true, true, false, true, true, true};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(definition.GetBoolean(i), switches[i]) << i;
    EXPECT_EQ(definition.GetInteger(EmitterData::emissionShape), 3);
    EXPECT_EQ(definition.GetInteger(EmitterData::frameRate), 12);
    EXPECT_EQ(definition.GetFloat(EmitterData::particleLife), 4.0f);
    EXPECT_EQ(definition.GetFloat(EmitterData::initialRotationZ), 30.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(definition.GetCurve(i).GetPointList(), (std::vector<Vec2>{{0, 2}, {10, 2}})) << i;
    EXPECT_EQ(definition.GetCurve(3).GetPointList(), (std::vector<Vec2>{{0, 0.5f}, {10, 0.5f}}));
    // `loop` as by SetLoop: curve 6 loops, curve 0 does not.
    EXPECT_TRUE(definition.GetCurve(EmitterData::emissionRate).GetLoop());
    EXPECT_FALSE(definition.GetCurve(EmitterData::alpha).GetLoop());
}

TEST(EmitterData, OldBlockCurveCountsOutsideOneToTwentySixReadNoCurves)
{
    for (int32_t count : {0, -1, 27}) {
        SCOPED_TRACE(count);
        EmitterData definition;
        Bytes const bytes = OldBlock(6, 0, count);
        BinaryReader reader(bytes.data(), bytes.size());
        ASSERT_TRUE(definition.BinaryRead(reader));
        EXPECT_EQ(definition.GetCurve(0).GetPointList(), (std::vector<Vec2>{{0, 1}, {10, 1}}));
    }
}

TEST(EmitterData, CountsAboveTheSlotsAreReadAndDropped)
{
    BinaryWriter writer(0);
    writer.WriteBytes("PFX1", 4);
    writer.BeginChunk(0);
    writer.WriteUInt32(5);
    for (char const* text : {"a.tex", "b.ssh", "c.dbr", "extra1", "extra2"})
        writer.WriteString(text);
    writer.WriteUInt32(16);
    for (int i = 0; i < 16; ++i)
        writer.WriteBool(i % 2 == 0);
    writer.WriteUInt32(3);
    for (int32_t value : {1, 2, 3})
        writer.WriteInt32(value);
    writer.WriteUInt32(1);
    writer.WriteFloat(2.5f);
    writer.WriteUInt32(28);
    for (int i = 0; i < 28; ++i)
        CurveData().BinaryWrite(writer);
    writer.EndChunk();
    writer.WriteUInt32(0xC0FFEE);
    Bytes const bytes = WrittenBytes(writer);

    EmitterData definition;
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(definition.BinaryRead(reader));
    EXPECT_EQ(reader.GetRemaining(), 4u);
    EXPECT_EQ(definition.GetDropDecalName(), "c.dbr");
    EXPECT_TRUE(definition.GetLoop());
    EXPECT_FALSE(definition.GetBoolean(13));
    EXPECT_EQ(definition.GetInteger(1), 2);
    // Slots the block does not fill keep their values.
    EXPECT_EQ(definition.GetFloat(0), 2.5f);
    EXPECT_EQ(definition.GetFloat(1), 0.0f);
    EXPECT_EQ(definition.GetCurve(25).GetPointList(), (std::vector<Vec2>{{0, 0}, {10, 1}}));
}

TEST(EmitterData, DamagedBlocksChangeNothing)
{
    EmitterData source;
    source.SetTextureName("Effects/Smoke/puff.tex");
    Bytes const whole = Written(source);
    std::vector<Bytes> blocks;
    // Every cut of the new block, and of an old one.
    for (size_t length = 0; length < whole.size(); length += 7)
        blocks.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    Bytes const old = OldBlock(6, 8, 2);
    for (size_t length = 0; length < old.size(); length += 5)
        blocks.emplace_back(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(length));
    // Counts far past the data.
    size_t const countOffsets[] = {12, 12 + 4 + 4 + 22 + 4 + 37 + 4};
    for (size_t offset : countOffsets) {
        Bytes huge = whole;
        std::memset(huge.data() + offset, 0xFF, 4);
        blocks.push_back(huge);
    }

    for (Bytes const& block : blocks) {
        SCOPED_TRACE(block.size());
        EmitterData definition;
        definition.SetDebugLines(false);
        BinaryReader reader(block.data(), block.size());
        EXPECT_FALSE(definition.BinaryRead(reader));
        EXPECT_EQ(reader.GetPosition(), 0u);
        ExpectSameDefinition(definition, EmitterData());
        EXPECT_FALSE(definition.GetDebugLines());
    }
}

TEST(EmitterData, OverlongStringIsSkippedOverOnlyByItsLength)
{
    // A texture name whose length is past the limit: the name stays and the
    // fields behind it are read from its bytes, within the data.
    BinaryWriter writer(0);
    writer.WriteBytes("PFX1", 4);
    writer.BeginChunk(0);
    writer.WriteUInt32(1);
    writer.WriteUInt32(0x100001);
    writer.WriteUInt32(0); // read as the switch count
    writer.WriteUInt32(0); // integers
    writer.WriteUInt32(0); // floats
    writer.WriteUInt32(0); // curves
    writer.EndChunk();
    Bytes const bytes = WrittenBytes(writer);
    EmitterData definition;
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(definition.BinaryRead(reader));
    EXPECT_EQ(definition.GetTextureName(), "Effects/Default/particletest.tex");
    EXPECT_EQ(reader.GetRemaining(), 0u);
}

TEST(EmitterData, AllocatedSizeCountsStringsAndCurves)
{
    EmitterData definition;
    uint32_t curves = 0;
    for (int i = 0; i < EmitterData::kNumCurves; ++i)
        curves += definition.GetCurve(i).GetAllocatedSize();
    uint32_t strings = 0;
    for (int i = 0; i < EmitterData::kNumStrings; ++i)
        strings += static_cast<uint32_t>(definition.GetString(i).capacity());
    EXPECT_EQ(definition.GetAllocatedSize(), curves + strings);
    EXPECT_GT(curves, 0u);
}

} // namespace
} // namespace GAME
