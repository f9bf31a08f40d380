#include "environment/DayNightCycle.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME {
namespace {

std::vector<uint8_t> Written(DayNightCycle const& cycle)
{
    BinaryWriter writer(size_t{256});
    cycle.Write(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

TEST(DayNightCycle, ClockTexts)
{
    struct Case
    {
        char const* text;
        float hours;
    };
    Case const cases[] = {
        {" 2:01 AM", 2.0f + 1.0f / 60.0f},
        {"10:59 PM", 22.0f + 59.0f / 60.0f},
        {"12:30 PM", 0.5f},
        {"12:30 am", 12.5f},
        {"3:15", 0.0f},
        {"nonsense", 0.0f},
    };
    for (Case const& c : cases)
        EXPECT_FLOAT_EQ(DayNightCycle::ParseClockText(c.text), c.hours) << c.text;
}

TEST(DayNightCycle, TheDefaultCycle)
{
    DayNightCycle cycle;
    EXPECT_EQ(cycle.GetSunRise(), 0.0f);
    cycle.SetDefault();
    EXPECT_FLOAT_EQ(cycle.GetSunRise(), 2.0166667f);
    EXPECT_FLOAT_EQ(cycle.GetNightTime(), 22.983334f);
    EXPECT_FLOAT_EQ(cycle.GetMoonMinAngle(), 0.69813174f);
    ASSERT_EQ(cycle.GetNumLightSetups(), 7u);
    EXPECT_FLOAT_EQ(cycle.GetLightSetup(0).time, 1.0f);
    EXPECT_FLOAT_EQ(cycle.GetLightSetup(6).time, 23.0f + 10.0f / 60.0f);
    EXPECT_EQ(cycle.GetLightSetup(5).sky, Color(0.2f, 0.32f, 0.5f, 1.0f));
    cycle.SetDefault();
    EXPECT_EQ(cycle.GetNumLightSetups(), 7u) << "replaces, never adds";
}

TEST(DayNightCycle, AddLightSetupWrapsAndKeepsOrder)
{
    DayNightCycle cycle;
    Color const c;
    EXPECT_EQ(cycle.AddLightSetup(25.0f, c, c, c), 0u);
    EXPECT_EQ(cycle.AddLightSetup(-1.0f, c, c, c), 1u);
    EXPECT_EQ(cycle.AddLightSetup(1.0f, c, c, c), 1u) << "after the set-up of the same time";
    EXPECT_FLOAT_EQ(cycle.GetLightSetup(0).time, 1.0f);
    EXPECT_FLOAT_EQ(cycle.GetLightSetup(2).time, 23.0f);
}

TEST(DayNightCycle, TheDncBlock)
{
    DayNightCycle cycle;
    cycle.SetDefault();
    std::vector<uint8_t> const bytes = Written(cycle);
    ASSERT_EQ(bytes.size(), 40u + 40u * 7);
    EXPECT_EQ(bytes[3], 3);

    DayNightCycle read;
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(read.Read(reader));
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_EQ(read.GetNumLightSetups(), 7u);
    EXPECT_EQ(read.GetLightSetup(2).light.a, 0.0f) << "alphas are not stored";
    EXPECT_FLOAT_EQ(read.GetLightSetup(2).light.g, 0.82f);

    // Version 2: no day and night hours, which follow sunrise and sunset; an
    // azimuth of 0 keeps the current one.
    BinaryWriter old(size_t{64});
    old.WriteBytes("DNC\x02", 4);
    for (float value : {20.0f, 4.0f, 0.0f, 0.5f, 0.0f, 0.7f})
        old.WriteFloat(value);
    old.WriteUInt32(0);
    DayNightCycle fromOld;
    fromOld.SetDefault();
    BinaryReader oldReader(old.GetBuffer(), old.GetLength());
    ASSERT_TRUE(fromOld.Read(oldReader));
    EXPECT_EQ(fromOld.GetDayTime(), 4.0f);
    EXPECT_EQ(fromOld.GetNightTime(), 20.0f);
    EXPECT_FLOAT_EQ(fromOld.GetSunAzimuth(), 1.1519173f);
    EXPECT_EQ(fromOld.GetNumLightSetups(), 0u);
    EXPECT_EQ(Written(fromOld)[3], 3);

    // Refused: short, another magic, version 1, too few set-up bytes.
    std::vector<uint8_t> badMagic = bytes;
    badMagic[0] = 'X';
    std::vector<uint8_t> versionOne = bytes;
    versionOne[3] = 1;
    std::vector<uint8_t> const cases[] = {
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + 39),
        badMagic,
        versionOne,
        std::vector<uint8_t>(bytes.begin(), bytes.end() - 1),
    };
    for (auto const& c : cases) {
        DayNightCycle refused;
        refused.SetDefault();
        BinaryReader bad(c.data(), c.size());
        EXPECT_FALSE(refused.Read(bad)) << c.size();
        EXPECT_EQ(refused.GetNumLightSetups(), 0u);
    }
}

} // namespace
} // namespace GAME
