// Simulated playback only.
#include "plugins/headlesssound/HeadlessSound.h"

bool const GAME::HeadlessSound::kMixes = false;
