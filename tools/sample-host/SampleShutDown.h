// The end of a sample host run: the demonstrations finished, the engine shut
// down and deleted, and what the run did gathered for its report. Main
// thread, after the frames.

#pragma once

#include "tools/sample-host/SampleSummary.h"

struct SampleRun;

// Shuts the run down, the engine with it, and answers what it did.
GAME::SampleOutcome ShutDownSampleRun(SampleRun& run);
