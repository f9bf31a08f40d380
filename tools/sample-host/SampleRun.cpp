// The sample host run's state comes and goes with main; what it holds is
// complete here.

#include "tools/sample-host/SampleRun.h"

#include "tools/sample-host/NetLoopback.h"
#include "tools/sample-host/SampleLan.h"
#include "tools/sample-host/SampleGround.h"
#include "tools/sample-host/SampleNavigation.h"
#include "tools/sample-host/SamplePhysics.h"
#include "tools/sample-host/SampleSounds.h"
#include "tools/sample-host/SampleWater.h"
#include "tools/sample-host/SampleWidgets.h"
#include "tools/sample-host/SceneViewWidget.h"

#include "tests/support/TestResource.h"

// The references bind to objects of main, which must outlive the run. The window is a reference to
// main's own pointer, so resetting it through the run closes main's window.
SampleRun::SampleRun(GAME::Arguments& arguments, std::unique_ptr<GAME::WinWindow>& window,
                     GAME::Test::SoundControl& soundControl, std::string const& soundPlugin, SampleHostEngine& engine)
    : arguments(arguments), window(window), soundControl(soundControl), soundPlugin(soundPlugin), engine(&engine)
{}

// The engine is a plain pointer that is not deleted here; StopSampleEngine does that.
SampleRun::~SampleRun() = default;
