/*
 * Checks the day and night cycle on its own: clock texts, the sorted list of light set-ups, the
 * spline between them, the sunrise and sunset fade, the light direction and the binary block.
 * Hours are floats from 0 up to but not including 24, and set-ups stay sorted by time, which the
 * lookup between neighbours relies on. SetDefault supplies known hours, angles and seven set-ups.
 * Tests that need plain numbers start from an empty cycle, whose sunrise and sunset are both 0,
 * and add their own.
 */
#include "environment/DayNightCycle.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace GAME {
namespace {

// Returns a copy of the block, since the writer and its buffer end with this function. The 256 is
// no upper limit: the default cycle takes 320 bytes.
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
    // Hour 12 is the special case: it counts as 0 with AM and stays 12 with PM, while other PM
    // hours add 12. A leading space and lower case are accepted. Text without AM or PM, or without
    // a time, gives 0, the same as midnight.
    Case const cases[] = {
        {" 2:01 AM", 2.0f + 1.0f / 60.0f},
        {"10:59 PM", 22.0f + 59.0f / 60.0f},
        {"12:30 PM", 12.5f},
        {"12:30 am", 0.5f},
        {"12:00 AM", 0.0f},
        {" 1:00 PM", 13.0f},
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
    // 2.0166667 is 2:01 and 22.983334 is 22:59 as fractions of an hour; 0.69813174 is 40 degrees
    // in radians.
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
    // The return value is the index after sorting. 25 becomes 1 and goes to index 0, and -1
    // becomes 23 and goes to index 1. The second 1 goes between them and moves 23 to index 2.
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
    // The fixed part is 4 bytes of magic and version, eight floats and a 32-bit count. Each set-up
    // is a time and three colours of three floats, again 40 bytes, so seven give 320 in all.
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
    // The explicit length of 4 leaves out the string's terminating zero; the version is the fourth
    // byte.
    old.WriteBytes("DNC\x02", 4);
    for (float value : {20.0f, 4.0f, 0.0f, 0.5f, 0.0f, 0.7f})
        old.WriteFloat(value);
    old.WriteUInt32(0);
    DayNightCycle fromOld;
    // Gives the cycle an azimuth for the zero in the block to keep, and seven set-ups that the
    // stored count of 0 must remove.
    fromOld.SetDefault();
    BinaryReader oldReader(old.GetBuffer(), old.GetLength());
    ASSERT_TRUE(fromOld.Read(oldReader));
    EXPECT_EQ(fromOld.GetDayTime(), 4.0f);
    EXPECT_EQ(fromOld.GetNightTime(), 20.0f);
    EXPECT_FLOAT_EQ(fromOld.GetSunAzimuth(), 1.1519173f);
    EXPECT_EQ(fromOld.GetNumLightSetups(), 0u);
    // Writing always uses the current layout, so a block read as version 2 goes out as version 3.
    EXPECT_EQ(Written(fromOld)[3], 3);

    // Refused: short, another magic, version 1, too few set-up bytes.
    std::vector<uint8_t> badMagic = bytes;
    badMagic[0] = 'X';
    std::vector<uint8_t> versionOne = bytes;
    versionOne[3] = 1;
    // The first case is one byte short of the 40-byte fixed part, the last one byte short of the
    // final set-up.
    std::vector<uint8_t> const cases[] = {
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + 39),
        badMagic,
        versionOne,
        std::vector<uint8_t>(bytes.begin(), bytes.end() - 1),
    };
    for (auto const& c : cases) {
        DayNightCycle refused;
        // Starting from seven set-ups shows that a refused read leaves an empty list, not the old
        // one.
        refused.SetDefault();
        BinaryReader bad(c.data(), c.size());
        EXPECT_FALSE(refused.Read(bad)) << c.size();
        EXPECT_EQ(refused.GetNumLightSetups(), 0u);
    }
}

TEST(DayNightCycle, EmptyAndSingleSetupLighting)
{
    DayNightCycle cycle;
    cycle.SetDefault();
    // Removes the set-ups but keeps sunrise and sunset, which the fade checks further down still
    // need.
    cycle.Clear();
    Color light, sky, ground;
    cycle.GetLighting(12.0f, light, sky, ground);
    for (Color const& c : {light, sky, ground})
        EXPECT_EQ(c, Color(0.0f, 0.0f, 0.0f, 1.0f));

    Color const one(0.4f, 0.5f, 0.6f, 0.0f);
    cycle.AddLightSetup(6.0f, one, one, one);
    // These hours lie outside the fades, so the light keeps its full colour. Alpha was given as 0
    // and still comes out as 1.
    for (float t : {0.0f, 7.5f, 12.0f, 20.0f}) {
        cycle.GetLighting(t, light, sky, ground);
        EXPECT_NEAR(light.g, 0.5f, 1e-5f) << t;
        EXPECT_EQ(sky.a, 1.0f);
    }
    // The fade: black at sunrise and sunset exactly, half way within the hour.
    struct Case
    {
        float time;
        float factor;
    };
    float const rise = cycle.GetSunRise();
    float const set = cycle.GetSunSet();
    // The fade is the square of the distance in hours from sunrise or sunset: 0.5 * 0.5 = 0.25
    // half an hour away, and 1 from a full hour on.
    Case const cases[] = {{rise, 0.0f}, {set, 0.0f}, {rise + 0.5f, 0.25f}, {set - 0.5f, 0.25f}, {rise + 1.0f, 1.0f}};
    for (Case const& c : cases) {
        cycle.GetLighting(c.time, light, sky, ground);
        EXPECT_NEAR(light.r, 0.4f * c.factor, 1e-5f) << c.time;
        EXPECT_NEAR(sky.r, 0.4f, 1e-5f) << "only the light fades";
    }
}

TEST(DayNightCycle, SplineThroughTheSetups)
{
    DayNightCycle cycle;
    Color const black(0.0f, 0.0f, 0.0f), white(1.0f, 1.0f, 1.0f), grey(0.5f, 0.5f, 0.5f);
    cycle.AddLightSetup(6.0f, black, black, black);
    cycle.AddLightSetup(12.0f, white, white, white);
    cycle.AddLightSetup(18.0f, grey, grey, grey);
    Color light, sky, ground;
    // At a key the spline gives the key; rise = set = 0 so no fade.
    cycle.GetLighting(12.0f, light, sky, ground);
    EXPECT_NEAR(sky.r, 1.0f, 1e-5f);
    // Between 6 and 12 with keys 18 (previous day), 6, 12, 18: d = 0.5.
    cycle.GetLighting(9.0f, light, sky, ground);
    // A Catmull-Rom spline with the keys 0.5, 0, 1, 0.5; the terms of the second key are 0 and
    // left out. The sum is 0.25 + 1.125 - 0.375 = 1, and half of it is 0.5.
    float const expected =
        0.5f * (0.0f + (1.0f - 0.5f) * 0.5f + (1.0f + 4.0f - 0.5f) * 0.25f + (0.0f - 0.5f - 3.0f + 0.5f) * 0.125f);
    EXPECT_NEAR(sky.r, expected, 1e-5f);
    // Past the last set-up the span wraps to the first of the next day.
    cycle.GetLighting(3.0f, light, sky, ground);
    EXPECT_GE(ground.g, 0.0f);
    EXPECT_LE(ground.g, 1.0f);

    // Equal times: a new one goes after them, and the span between is 0.
    EXPECT_EQ(cycle.AddLightSetup(12.0f, grey, grey, grey), 2u);
    // Of two set-ups at the same hour the later one counts: the result is grey, not the white
    // added first.
    cycle.GetLighting(12.0f, light, sky, ground);
    EXPECT_NEAR(sky.r, 0.5f, 1e-5f);

    // Moving set-up 1 before set-up 0 re-sorts it.
    EXPECT_EQ(cycle.SetLightSetupTime(1, 1.0f), 0u);
    for (unsigned i = 1; i < cycle.GetNumLightSetups(); ++i)
        EXPECT_LE(cycle.GetLightSetup(i - 1).time, cycle.GetLightSetup(i).time);
    EXPECT_EQ(cycle.SetLightSetupTime(0, 2.0f), 0u) << "still in place";
    cycle.RemoveLightSetup(0);
    EXPECT_EQ(cycle.GetNumLightSetups(), 3u);
}

TEST(DayNightCycle, DayAndDirection)
{
    DayNightCycle cycle;
    cycle.SetDefault();
    struct Case
    {
        float time;
        bool day;
    };
    // The limits are the default day and night hours, 2:01 and 22:59, so the cases sit just on
    // either side of each.
    Case const cases[] = {{2.0f, false}, {2.02f, true}, {12.0f, true}, {22.98f, true}, {23.5f, false}, {0.0f, false}};
    for (Case const& c : cases)
        EXPECT_EQ(cycle.GetIsDay(c.time), c.day) << c.time;
    DayNightCycle same;
    // Equal hours make an empty day, not one of 24 hours.
    same.SetDayTime(5.0f);
    same.SetNightTime(5.0f);
    EXPECT_FALSE(same.GetIsDay(5.0f));

    // Sunrise: the sun at its min angle on the +x side; noon-ish: highest;
    // sunset: the same height on the -x side. Always a unit vector.
    float const minAngle = cycle.GetSunMinAngle();
    Vec3 const rising = cycle.GetLightDirection(cycle.GetSunRise());
    EXPECT_NEAR(rising.x, std::cos(minAngle), 1e-5f);
    Vec3 const setting = cycle.GetLightDirection(cycle.GetSunSet());
    EXPECT_NEAR(setting.x, -std::cos(minAngle), 1e-4f);
    Vec3 const mid = cycle.GetLightDirection(0.5f * (cycle.GetSunRise() + cycle.GetSunSet()));
    EXPECT_NEAR(mid.x, 0.0f, 1e-4f);
    // The sun azimuth acts here as the height angle at the top of the arc: y is its sine.
    EXPECT_NEAR(mid.y, std::sin(cycle.GetSunAzimuth()), 1e-4f);
    // The moon rises at its own min angle just after sunset.
    Vec3 const moon = cycle.GetLightDirection(cycle.GetSunSet() + 0.001f);
    // The tolerance is wider because the moon has already moved for a thousandth of an hour.
    EXPECT_NEAR(moon.x, std::cos(cycle.GetMoonMinAngle()), 1e-3f);
    for (float t = 0.0f; t < 24.0f; t += 0.37f)
        EXPECT_NEAR(Length(cycle.GetLightDirection(t)), 1.0f, 1e-5f) << t;
}

TEST(DayNightCycle, WrapsHours)
{
    struct Case
    {
        float in;
        float out;
    };
    Case const cases[] = {{-1.0f, 23.0f}, {24.0f, 0.0f}, {49.0f, 1.0f}, {25.0f, 1.0f}, {-24.0f, 0.0f}, {5.5f, 5.5f}};
    for (Case const& c : cases)
        EXPECT_FLOAT_EQ(DayNightCycle::WrapHours(c.in), c.out) << c.in;
    // The window crosses midnight: 23 to 3 is 4 hours long, and 1 o'clock is 2 hours into it.
    EXPECT_FLOAT_EQ(DayNightCycle::WindowFraction(1.0f, 23.0f, 3.0f), 0.5f);
    // An empty window has no fraction; the negative result tells callers that the hour is not
    // inside, and nothing is divided by the zero length.
    EXPECT_LT(DayNightCycle::WindowFraction(4.0f, 4.0f, 4.0f), 0.0f);
}

} // namespace
} // namespace GAME
