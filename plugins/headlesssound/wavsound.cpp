// Simulated playback mixed into the WAV file named by HeadlessSoundSetWavOutput.
#include "plugins/headlesssound/HeadlessSound.h"

bool const GAME::HeadlessSound::kMixes = true;
