#pragma once

#include <string>

struct SampleRun;

namespace GAME::Test {
class ArzWriter;
}

// The sample host's weather: the start sector's climate rains, and the rain
// falls over the pond while the water view watches it, then around the
// viewer. Main thread only.

// The weather's configuration, its rain template and the rainy climate the
// start sector names.
void AddSampleWeatherRecords(GAME::Test::ArzWriter& database);
// The eight weather shaders in `folder`; false when one cannot be written.
bool WriteSampleWeatherFiles(std::string const& folder);
// Once a frame, after the frame is drawn: steps the weather by the frame's
// time. The last frame prints
// one line: the weather particles, the "Weather" draws and the ripples the
// rain started.
void DriveSampleWeather(SampleRun& run);
