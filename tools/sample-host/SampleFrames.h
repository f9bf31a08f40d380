// The sample host's frames: what it sets up for them (the viewer's camera
// and event, the widgets on the display, Steam, the crates, the walker, the
// sounds and the navigation agent) and the frames themselves, each one
// moving the viewer and running the per-frame demonstrations. Main thread.

#pragma once

struct SampleRun;

// Sets up what the frames drive, once the world has started.
void SetUpSampleFrames(SampleRun& run);

// Runs the frames the arguments ask for, or fewer when the window closes.
void RunSampleFrames(SampleRun& run);
