/*
 * Works out, for an hour of the day, the light, sky and ground colours, the direction the light
 * comes from and whether it is day. The colours follow a curve through a list of timed set-ups
 * that closes across midnight; GetLighting depends on that list being in ascending time, an order
 * AddLightSetup and SetLightSetupTime maintain. The direction follows the sunrise and sunset
 * hours, which GetLighting also uses to darken the light where GetLightDirection changes between
 * sun and moon. SetDefault or Read fills a cycle, and Write stores the layout that Read takes
 * back.
 */
#include "environment/DayNightCycle.h"

#include "core/AsciiCase.h"
#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/NumberText.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>

namespace GAME {

namespace {

constexpr uint8_t kDncWrittenVersion = 3;
// The block up to and including the set-up count; version 2 lacks the day
// and night hours.
constexpr size_t kFixedSize = 40;
// The two missing hours are 4-byte floats, hence 40 - 8.
constexpr size_t kFixedSizeVersion2 = 32;
// A time and three colours of three floats: 10 * 4 bytes. Alpha is not stored.
constexpr size_t kSetupSize = 40;

constexpr float kHalfTurn = std::numbers::pi_v<float>;

// Catmull-Rom curve: d = 0 gives exactly p0 and d = 1 exactly p1, while pm and p2 only shape the
// slopes. Between the ends it can overshoot both values, so results need clamping.
float Spline(float pm, float p0, float p1, float p2, float d)
{
    return 0.5f * (2.0f * p0 + (p1 - pm) * d + (2.0f * pm - 5.0f * p0 + 4.0f * p1 - p2) * d * d +
                   (3.0f * p0 - pm - 3.0f * p1 + p2) * d * d * d);
}

float ClampChannel(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

Color SplineColor(Color const& pm, Color const& p0, Color const& p1, Color const& p2, float d)
{
    return Color(Spline(pm.r, p0.r, p1.r, p2.r, d), Spline(pm.g, p0.g, p1.g, p2.g, d),
                 Spline(pm.b, p0.b, p1.b, p2.b, d), 1.0f);
}

void ClampColor(Color& color)
{
    color = Color(ClampChannel(color.r), ClampChannel(color.g), ClampChannel(color.b), ClampChannel(color.a));
}

// 1 an hour or more away from the moment, 0 at it.
float Fade(float distance)
{
    // Half an hour away the cosine is 0, so half is 0.5 and the result 0.25.
    float const half = 0.5f * (1.0f + std::cos((1.0f - std::min(distance, 1.0f)) * kHalfTurn));
    return half * half;
}

struct DefaultSetup
{
    char const* clock;
    Color light;
    Color sky;
    Color ground;
};

} // namespace

// Brings an hour into [0, 24): -1 becomes 23 and 25 becomes 1. A NaN fails the last test and gives
// 0.
float DayNightCycle::WrapHours(float time)
{
    if (time < 0.0f)
        time += 24.0f * std::floor((24.0f - time) / 24.0f);
    if (time >= 24.0f)
        time -= 24.0f * std::floor(time / 24.0f);
    // Rounding can leave a value a hair outside either end.
    return time >= 0.0f && time < 24.0f ? time : 0.0f;
}

// How far t lies through the window from a to b, which may cross midnight; outside it the result
// is above 1. For a = 23, b = 2 and t = 1, t becomes 25 and b 26, giving 2/3. An empty window
// gives -1, which also avoids dividing by zero.
float DayNightCycle::WindowFraction(float t, float a, float b)
{
    if (a > t)
        t += 24.0f;
    if (a > b)
        b += 24.0f;
    if (b == a)
        return -1.0f;
    return (t - a) / (b - a);
}

// Reads "h:mm" followed by a word. Text without the colon, the minutes or the word gives 0, the
// same as midnight. "12:30 AM" gives 0.5 and "12:30 PM" 12.5.
float DayNightCycle::ParseClockText(char const* text)
{
    char const* cursor = text;
    int hours = 0;
    int minutes = 0;
    if (!ScanInt(cursor, hours) || *cursor != ':')
        return 0.0f;
    ++cursor;
    if (!ScanInt(cursor, minutes))
        return 0.0f;
    while (*cursor == ' ' || *cursor == '\t')
        ++cursor;
    if (*cursor == '\0')
        return 0.0f;
    // Twelve o'clock starts the half of the day its word names.
    if (hours == 12)
        hours = 0;
    float time = static_cast<float>(hours) + static_cast<float>(minutes) / 60.0f;
    // Any word other than "pm" counts as morning.
    if (EqualsIgnoringCase(cursor, "pm"))
        time += 12.0f;
    return WrapHours(time);
}

void DayNightCycle::SetDefault()
{
    Clear();
    m_sunRise = m_dayTime = ParseClockText(" 2:01 AM");
    m_sunSet = m_nightTime = ParseClockText("10:59 PM");
    m_sunAzimuth = 1.1519173f;
    m_sunMinAngle = 0.43633232f;
    m_moonAzimuth = 1.1519173f;
    m_moonMinAngle = 0.69813174f;
    // The first and last entries carry the same colours, so the stretch across midnight starts and
    // ends on the same values.
    static DefaultSetup const setups[] = {
        {" 1:00 AM", {0.165f, 0.198f, 0.3f}, {0.12f, 0.26f, 0.39f}, {0.11f, 0.15f, 0.18f}},
        {" 3:10 AM", {1.0f, 0.81f, 0.59f}, {0.26f, 0.15f, 0.15f}, {0.65f, 0.38f, 0.11f}},
        {" 9:00 AM", {0.94f, 0.82f, 0.65f}, {0.52f, 0.56f, 0.64f}, {0.45f, 0.29f, 0.18f}},
        {" 5:00 PM", {0.94f, 0.82f, 0.65f}, {0.52f, 0.56f, 0.64f}, {0.45f, 0.29f, 0.18f}},
        {" 6:00 PM", {0.94f, 0.78f, 0.65f}, {0.5f, 0.45f, 0.38f}, {0.45f, 0.29f, 0.18f}},
        {"10:00 PM", {1.0f, 0.6f, 0.35f}, {0.2f, 0.32f, 0.5f}, {0.5f, 0.27f, 0.21f}},
        {"11:10 PM", {0.165f, 0.198f, 0.3f}, {0.12f, 0.26f, 0.39f}, {0.11f, 0.15f, 0.18f}},
    };
    for (DefaultSetup const& setup : setups)
        AddLightSetup(ParseClockText(setup.clock), setup.light, setup.sky, setup.ground);
}

// Inserts after any set-ups of the same time and returns the position. Indices held for later
// set-ups shift up by one.
unsigned DayNightCycle::AddLightSetup(float time, Color const& light, Color const& sky, Color const& ground)
{
    float const wrapped = WrapHours(time);
    size_t index = 0;
    while (index < m_lightSetups.size() && m_lightSetups[index].time <= wrapped)
        ++index;
    m_lightSetups.insert(m_lightSetups.begin() + static_cast<std::ptrdiff_t>(index),
                         LightSetup{wrapped, light, sky, ground});
    return static_cast<unsigned>(index);
}

void DayNightCycle::RemoveLightSetup(unsigned index)
{
    m_lightSetups.erase(m_lightSetups.begin() + static_cast<std::ptrdiff_t>(index));
}

// The index must be valid. A set-up that still fits between its neighbours, equal times included,
// stays where it is; otherwise it is moved, so callers must go on with the returned index.
unsigned DayNightCycle::SetLightSetupTime(unsigned index, float time)
{
    m_lightSetups[index].time = time;
    bool const beforePrevious = index > 0 && time < m_lightSetups[index - 1].time;
    bool const afterNext = index + 1 < m_lightSetups.size() && time > m_lightSetups[index + 1].time;
    if (!beforePrevious && !afterNext)
        return index;
    // A copy, because the erase below destroys the element.
    LightSetup const moved = m_lightSetups[index];
    RemoveLightSetup(index);
    size_t at = 0;
    while (at < m_lightSetups.size() && m_lightSetups[at].time <= time)
        ++at;
    m_lightSetups.insert(m_lightSetups.begin() + static_cast<std::ptrdiff_t>(at), moved);
    return static_cast<unsigned>(at);
}

bool DayNightCycle::GetIsDay(float time) const
{
    return InWindow(time, m_dayTime, m_nightTime);
}

// Expects time in [0, 24). With no set-ups all three colours are opaque black.
void DayNightCycle::GetLighting(float time, Color& light, Color& sky, Color& ground) const
{
    size_t const n = m_lightSetups.size();
    if (n == 0) {
        light = sky = ground = Color(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    // Finds the first set-up later than time; past the last one, the next is the first of the
    // following day.
    size_t i = 0;
    while (i < n && !(m_lightSetups[i].time > time))
        ++i;
    if (i == n)
        i = 0;
    // Adding n or 2 * n keeps the unsigned index from going below zero. With a single set-up all
    // four are the same one.
    LightSetup const& pm = m_lightSetups[(i + 2 * n - 2) % n];
    LightSetup const& p0 = m_lightSetups[(i + n - 1) % n];
    LightSetup const& p1 = m_lightSetups[i];
    LightSetup const& p2 = m_lightSetups[(i + 1) % n];
    float span = p1.time - p0.time;
    if (span < 0.0f)
        span += 24.0f;
    float d = 0.0f;
    // From 23:10 to 1:00 the span is 1.83 hours; at 0:30 the time counts as 24.5, so d is 1.33 /
    // 1.83, about 0.73. A zero span leaves d at 0, which yields p0.
    if (span != 0.0f)
        d = ((p0.time > time ? time + 24.0f : time) - p0.time) / span;
    light = SplineColor(pm.light, p0.light, p1.light, p2.light, d);
    sky = SplineColor(pm.sky, p0.sky, p1.sky, p2.sky, d);
    ground = SplineColor(pm.ground, p0.ground, p1.ground, p2.ground, d);
    // Only the light fades, not sky or ground. It reaches black at sunrise and sunset, which hides
    // the jump in GetLightDirection between the sun's path and the moon's.
    if (m_sunRise != m_sunSet) {
        // Plain differences: the fade does not reach across midnight.
        float const k = Fade(std::fabs(time - m_sunRise)) * Fade(std::fabs(time - m_sunSet));
        light.r *= k;
        light.g *= k;
        light.b *= k;
    }
    for (Color* color : {&light, &sky, &ground})
        ClampColor(*color);
}

// Returns a unit vector. When sunrise equals sunset it stays at the sun's minimum angle all day.
Vec3 DayNightCycle::GetLightDirection(float time, bool) const
{
    float elevation = m_sunMinAngle;
    float azimuth = m_sunAzimuth;
    float const rise = m_sunRise;
    float const set = m_sunSet;
    if (rise != set) {
        if (float const f = WindowFraction(time, rise, set); f >= 0.0f && f <= 1.0f) {
            // Sweeps from the minimum angle to a half turn less that angle, passing a quarter turn
            // midway.
            elevation = m_sunMinAngle + (kHalfTurn - 2.0f * m_sunMinAngle) * f;
        } else {
            // Night runs from sunset to the next sunrise. With the default hours that is 22.98 to
            // 26.02, so 0:30 counts as 24.5 and g is 0.5, the middle of the moon's path.
            float riseNext = rise + 24.0f;
            if (set > riseNext)
                riseNext += 24.0f;
            float const t = set > time ? time + 24.0f : time;
            float const g = (t - set) / (riseNext - set);
            if (g >= 0.0f && g <= 1.0f) {
                elevation = m_moonMinAngle + (kHalfTurn - 2.0f * m_moonMinAngle) * g;
                azimuth = m_moonAzimuth;
            }
        }
    }
    float const s = std::sin(elevation);
    return Vec3(std::cos(elevation), s * std::sin(azimuth), s * std::cos(azimuth));
}

// The order of fields, sunset before sunrise, must match Read, and a change in size must also
// reach the size constants above.
void DayNightCycle::Write(BinaryWriter& writer) const
{
    writer.WriteBytes("DNC", 3);
    writer.WriteByte(kDncWrittenVersion);
    for (float value :
         {m_sunSet, m_sunRise, m_dayTime, m_nightTime, m_sunAzimuth, m_sunMinAngle, m_moonAzimuth, m_moonMinAngle})
        writer.WriteFloat(value);
    writer.WriteUInt32(static_cast<uint32_t>(m_lightSetups.size()));
    for (LightSetup const& setup : m_lightSetups) {
        writer.WriteFloat(setup.time);
        for (Color const* color : {&setup.light, &setup.sky, &setup.ground}) {
            writer.WriteFloat(color->r);
            writer.WriteFloat(color->g);
            writer.WriteFloat(color->b);
        }
    }
}

// Clears the cycle first, so a failed read does not bring back the earlier contents.
bool DayNightCycle::Read(BinaryReader& reader)
{
    Clear();
    uint8_t header[4] = {};
    if (reader.GetRemaining() < sizeof(header))
        return false;
    // Copies the header without advancing, so a block rejected before the Skip leaves the reader
    // at its start.
    std::memcpy(header, reader.GetData() + reader.GetPosition(), sizeof(header));
    uint8_t const version = header[3];
    if (std::memcmp(header, "DNC", 3) != 0 || version < 2)
        return false;
    if (reader.GetRemaining() < (version == 3 ? kFixedSize : kFixedSizeVersion2))
        return false;
    reader.Skip(sizeof(header));
    m_sunSet = reader.ReadFloat();
    m_sunRise = reader.ReadFloat();
    if (version == 3) {
        m_dayTime = reader.ReadFloat();
        m_nightTime = reader.ReadFloat();
    } else {
        // Without stored day hours, day lasts from sunrise to sunset.
        m_dayTime = m_sunRise;
        m_nightTime = m_sunSet;
    }
    // A stored azimuth of 0 means the block did not set one.
    if (float const azimuth = reader.ReadFloat(); azimuth != 0.0f)
        m_sunAzimuth = azimuth;
    m_sunMinAngle = reader.ReadFloat();
    if (float const azimuth = reader.ReadFloat(); azimuth != 0.0f)
        m_moonAzimuth = azimuth;
    m_moonMinAngle = reader.ReadFloat();
    uint32_t const count = reader.ReadUInt32();
    // Checked before the resize, so a rejected count allocates nothing. The hours and angles read
    // so far stay set.
    if (!reader.HasRecords(count, kSetupSize))
        return false;
    m_lightSetups.resize(count);
    for (LightSetup& setup : m_lightSetups) {
        setup.time = reader.ReadFloat();
        for (Color* color : {&setup.light, &setup.sky, &setup.ground}) {
            color->r = reader.ReadFloat();
            color->g = reader.ReadFloat();
            color->b = reader.ReadFloat();
            // GetLighting ignores this alpha; SplineColor always puts out 1.
            color->a = 0.0f;
        }
    }
    return true;
}

} // namespace GAME
