#include "environment/DayNightCycle.h"

#include "core/AsciiCase.h"
#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/NumberText.h"

#include <cmath>
#include <cstring>

namespace GAME {

namespace {

constexpr uint8_t kWrittenVersion = 3;
// The block up to and including the set-up count; version 2 lacks the day
// and night hours.
constexpr size_t kFixedSize = 40;
constexpr size_t kFixedSizeVersion2 = 32;
constexpr size_t kSetupSize = 40;

float WrapHours(float time)
{
    float wrapped = std::fmod(time, 24.0f);
    if (wrapped < 0.0f)
        wrapped += 24.0f;
    return wrapped;
}

struct DefaultSetup
{
    char const* clock;
    Color light;
    Color sky;
    Color ground;
};

} // namespace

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
    float time = static_cast<float>(hours) + static_cast<float>(minutes) / 60.0f;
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

void DayNightCycle::Write(BinaryWriter& writer) const
{
    writer.WriteBytes("DNC", 3);
    writer.WriteByte(kWrittenVersion);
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

bool DayNightCycle::Read(BinaryReader& reader)
{
    Clear();
    uint8_t header[4] = {};
    if (reader.GetRemaining() < sizeof(header))
        return false;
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
    if (!reader.HasRecords(count, kSetupSize))
        return false;
    m_lightSetups.resize(count);
    for (LightSetup& setup : m_lightSetups) {
        setup.time = reader.ReadFloat();
        for (Color* color : {&setup.light, &setup.sky, &setup.ground}) {
            color->r = reader.ReadFloat();
            color->g = reader.ReadFloat();
            color->b = reader.ReadFloat();
            color->a = 0.0f;
        }
    }
    return true;
}

} // namespace GAME
