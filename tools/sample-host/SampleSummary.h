#pragma once

#include "core/Vec3.h"
#include "tools/sample-host/SampleArguments.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// What the scene view counted over the run.
struct SceneViewTotals
{
    long long drawCalls = 0;
    long long faces = 0;
    int frames = 0;
    // Draws labelled "Emitter" in the latest frame, and the most in one.
    int emitterDraws = 0;
    int mostEmitterDraws = 0;
    // The terrain renderers' draws, by their labels.
    long long groundDraws = 0;
    long long groundSolidDraws = 0;
    long long grassDraws = 0;
};

// What a run of the sample host did, gathered after shut-down for its
// report. Main thread.
struct SampleOutcome
{
    Arguments arguments;
    bool embedded = false;
    bool steamRunning = false;
    int framesRun = 0;
    double milliseconds = 0.0;
    std::string frameLine;
    int loaded = 0;
    size_t resourceCount = 0;
    // Each resource or file the run needs that did not load, with why
    // ("empty", "damaged", "missing", "archive refused").
    std::vector<std::string> unloadedResources;
    // Files the engine asked for and did without: the data set does not have
    // them and nothing in it names them.
    std::vector<std::string> filesDoneWithout;
    // Files of the data set that nothing in the run uses and that could not
    // be used, each with why ("empty", "damaged", "archive refused"): the run
    // did without them too.
    std::vector<std::string> unusableFilesDoneWithout;
    bool logFilesOpen = false;
    unsigned objectsAlive = 0;
    unsigned messages = 0;
    bool mapLoaded = false;
    std::vector<std::string> worldLines;
    std::string loaderLine;
    bool startLoaded = false;
    std::string levelLine;
    std::string groundLine;
    bool groundMade = false;
    bool levelRoundTrip = false;
    std::string viewerRegion;
    Vec3 viewerPosition;
    int handledEvents = 0;
    int eventsSent = 0;
    int scriptTicks = 0;
    std::vector<std::string> scriptLines;
    bool scriptLoaded = false;
    long long drawCalls = 0;
    int widgetRenders = 0;
    long long widgetGlyphQuads = 0;
    SceneViewTotals sceneView;
    int collisions = 0;
    int atRest = 0;
    size_t crateCount = 0;
    std::string physicsTimeLine;
    long long walkerPasses = 0;
    bool sparksPlaced = false;
    std::string navigationLine;
    uint32_t liveParticles = 0;
    uint32_t mostParticles = 0;
    long long debugDrawCalls = 0;
    long long glowDrawCalls = 0;
    long long statisticsLines = 0;
    bool frameTimesShown = false;
    std::string netDisplayLine;
    unsigned threadLoads = 0;
    unsigned mainLoads = 0;
    unsigned unloads = 0;
    int mostLevelsLoaded = 0;
    int threadsLeft = 0;
    std::string entityLine;
    bool entityCreated = false;
    std::string actorLine;
    std::string walkLine;
    std::string soundLine;
    std::string jukeboxLine;
    bool soundsPlayed = false;
    // The mix is in the --sound-wav file (SampleWavWritten).
    bool wavWritten = false;
    std::string netLine;
    bool netDelivered = false;
    // A LAN side did what it came for (true without one).
    bool lanSucceeded = true;
    // The join over Steam completed (true without one).
    bool steamJoined = true;
    // With --hold-load: the sound's load was on its way as the run ended
    // (true without one).
    bool loadHeld = true;
    std::string packetLine;
    // What became of the last frame's screenshot in the work folder.
    std::string screenshotLine;
    bool groundShown = false;
    bool waterShown = false;
};

// Prints the run's report (what failed to standard error) and answers the
// host's exit code: 0 when every demonstration did what it should.
int PrintSampleSummary(SampleOutcome const& run);

} // namespace GAME
