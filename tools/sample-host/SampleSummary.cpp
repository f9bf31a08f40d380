#include "tools/sample-host/SampleSummary.h"

#include "tools/sample-host/SampleData.h"

#include <cstdio>
#include <string>
#include <vector>

namespace GAME {

namespace {

std::string JoinNames(std::vector<std::string> const& names)
{
    std::string joined;
    for (std::string const& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

} // namespace

int PrintSampleSummary(SampleOutcome const& run)
{
    std::printf("sample-host: data %s%s\n", run.arguments.dataFolder.c_str(),
                run.embedded ? " (embedded sample data)" : "");
    std::printf("sample-host: steam: %s\n", run.steamRunning ? "on" : "off");
    // The engine has said on standard error which log could not be opened.
    if (run.logFilesOpen)
        std::printf("sample-host: logs %s/log.html and %s/log.xml\n", run.arguments.workFolder.c_str(),
                    run.arguments.workFolder.c_str());
    std::printf("sample-host: %d frames%s, %.1f microseconds per frame\n", run.framesRun,
                run.arguments.window ? " with a window" : " without a window",
                run.framesRun > 0 ? 1000.0 * run.milliseconds / run.framesRun : 0.0);
    std::printf("sample-host: %s\n", run.frameLine.c_str());
    std::printf("sample-host: %d of %zu resources loaded, %u objects alive at exit, %u engine messages\n", run.loaded,
                run.resourceCount, run.objectsAlive, run.messages);
    if (!run.unloadedResources.empty())
        std::fprintf(stderr, "sample-host: %zu of %zu resources could not be loaded: %s\n",
                     run.unloadedResources.size(), run.resourceCount, JoinNames(run.unloadedResources).c_str());
    if (!run.filesDoneWithout.empty())
        std::printf("sample-host: the engine did without %zu files the data set does not have and nothing in it "
                    "names: %s\n",
                    run.filesDoneWithout.size(), JoinNames(run.filesDoneWithout).c_str());
    if (!run.unusableFilesDoneWithout.empty())
        std::printf("sample-host: the run did without %zu files of the data set that it could not use and nothing "
                    "in it uses: %s\n",
                    run.unusableFilesDoneWithout.size(), JoinNames(run.unusableFilesDoneWithout).c_str());
    if (!run.mapLoaded)
        std::fprintf(stderr, "sample-host: the map %s could not be loaded\n", run.arguments.map.c_str());
    for (std::string const& line : run.worldLines)
        std::printf("sample-host: %s\n", line.c_str());
    if (!run.loaderLine.empty())
        std::printf("sample-host: %s\n", run.loaderLine.c_str());
    if (!run.startLoaded)
        std::fprintf(stderr, "sample-host: the region loader did not bring the start region in\n");
    if (!run.levelLine.empty() && run.levelRoundTrip)
        std::printf("sample-host: %s\n", run.levelLine.c_str());
    if (!run.groundLine.empty())
        std::printf("sample-host: %s\n", run.groundLine.c_str());
    if (run.groundMade)
        std::printf("sample-host: the run-time terrain renderer drew the ground %lld times in the scene view (%lld "
                    "solid, %lld layered, %lld grass and clutter)\n",
                    run.sceneView.groundDraws, run.sceneView.groundSolidDraws,
                    run.sceneView.groundDraws - run.sceneView.groundSolidDraws - run.sceneView.grassDraws,
                    run.sceneView.grassDraws);
    if (run.embedded && run.mapLoaded && !run.groundMade)
        std::fprintf(stderr, "sample-host: the start level's ground did not load in the run-time form\n");
    if (!run.levelRoundTrip)
        std::fprintf(stderr, "sample-host: the first region's level did not survive saving and reloading: %s\n",
                     run.levelLine.c_str());
    std::printf("sample-host: viewer ended in region %s at (%.1f, %.1f, %.1f); %d of %d host events handled\n",
                run.viewerRegion.c_str(), run.viewerPosition.x, run.viewerPosition.y, run.viewerPosition.z,
                run.handledEvents, run.eventsSent);
    if (run.embedded) {
        std::printf("sample-host: script %s ran its update function %d times; it printed \"%s\"\n",
                    SampleScriptName().c_str(), run.scriptTicks,
                    run.scriptLines.empty() ? "" : run.scriptLines.front().c_str());
    }
    bool const scriptRan = !run.embedded || (run.scriptLoaded && run.scriptTicks == run.framesRun);
    if (!scriptRan)
        std::fprintf(stderr, "sample-host: the sample script did not run once a frame\n");
    std::printf("sample-host: the host widget drew %d frames; the headless device counted %lld draw calls\n",
                run.widgetRenders, run.drawCalls);
    std::printf("sample-host: the widget's coloured text made %lld glyph quads\n", run.widgetGlyphQuads);
    if (run.sceneView.frames > 0)
        std::printf("sample-host: the scene view (workers %s) drew %.1f draw calls and %.1f faces per frame over %d "
                    "frames\n",
                    run.arguments.multithreaded ? "on" : "off", double(run.sceneView.drawCalls) / run.sceneView.frames,
                    double(run.sceneView.faces) / run.sceneView.frames, run.sceneView.frames);
    std::printf("sample-host: physics delivered %d collisions; %d of %zu crates at rest; %s\n", run.collisions,
                run.atRest, run.crateCount, run.physicsTimeLine.c_str());
    std::printf("sample-host: the scene view drew %lld passes of the walking mesh instance\n", run.walkerPasses);
    if (run.embedded && run.mapLoaded && run.groundMade && !run.sparksPlaced)
        std::fprintf(stderr, "sample-host: the sample effect entity could not be placed\n");
    if (run.embedded && run.mapLoaded)
        std::printf("sample-host: %s\n", run.navigationLine.c_str());
    std::printf("sample-host: effect entities had %u live particles in the last frame (at most %u); the scene view's "
                "last frame drew %d \"Emitter\" draws (at most %d in one frame)\n",
                run.liveParticles, run.mostParticles, run.sceneView.emitterDraws, run.sceneView.mostEmitterDraws);
    std::printf("sample-host: debug drawing made %lld draw calls", run.debugDrawCalls);
    if (run.arguments.glow)
        std::printf(", the glow %lld", run.glowDrawCalls);
    std::printf("\n");
    if (run.statisticsLines >= 0)
        std::printf("sample-host: the statistics overlay drew %lld lines in the last frame%s\n", run.statisticsLines,
                    run.frameTimesShown ? ", the frame times among them" : "");
    else
        std::printf("sample-host: no statistics overlay without a window\n");
    if (!run.netDisplayLine.empty())
        std::printf("sample-host: %s\n", run.netDisplayLine.c_str());
    std::printf("sample-host: streaming: %u level loads on the loading thread, %u on the main thread, %u unloads; "
                "at most %d levels loaded at once\n",
                run.threadLoads, run.mainLoads, run.unloads, run.mostLevelsLoaded);
    if (run.threadsLeft == 0)
        std::printf("sample-host: every thread the library started was joined\n");
    else
        std::fprintf(stderr, "sample-host: %d threads of the library were left running\n", run.threadsLeft);
    if (!run.entityLine.empty())
        std::printf("sample-host: %s\n", run.entityLine.c_str());
    if (!run.actorLine.empty())
        std::printf("sample-host: %s\n", run.actorLine.c_str());
    if (!run.walkLine.empty())
        std::printf("sample-host: %s\n", run.walkLine.c_str());
    if (!run.soundLine.empty())
        std::printf("sample-host: %s\n", run.soundLine.c_str());
    if (!run.jukeboxLine.empty())
        std::printf("sample-host: %s\n", run.jukeboxLine.c_str());
    if (run.soundsPlayed && !run.arguments.soundWav.empty() && run.wavWritten)
        std::printf("sample-host: the sounds were mixed into %s\n", run.arguments.soundWav.c_str());
    else if (run.soundsPlayed && !run.arguments.soundWav.empty())
        std::printf("sample-host: the sounds were mixed, but %s was not written (the log says why)\n",
                    run.arguments.soundWav.c_str());
    bool const soundsRan = !run.embedded || !run.arguments.window || run.soundsPlayed;
    if (!soundsRan)
        std::fprintf(stderr, "sample-host: the sample sounds did not play\n");
    if (!run.netLine.empty())
        std::printf("sample-host: %s\n", run.netLine.c_str());
    if (!run.lanSucceeded)
        std::fprintf(stderr, "sample-host: the LAN session did not end as it was to\n");
    if (!run.steamJoined)
        std::fprintf(stderr, "sample-host: the join over Steam did not complete\n");
    if (!run.loadHeld)
        std::fprintf(stderr, "sample-host: the load of %s was not on its way as the run ended\n",
                     run.arguments.holdLoad.c_str());
    if (!run.netDelivered)
        std::fprintf(stderr, "sample-host: the loopback connections lost or reordered packets\n");
    if (!run.screenshotLine.empty())
        std::printf("sample-host: %s\n", run.screenshotLine.c_str());
    bool const packetIntact = !run.packetLine.empty();
    if (packetIntact)
        std::printf("sample-host: %s\n", run.packetLine.c_str());
    else
        std::fprintf(stderr, "sample-host: the host packet did not read back as it was written\n");
    bool const entityMade = !run.embedded || run.entityCreated;
    if (!entityMade)
        std::fprintf(stderr, "sample-host: the sample database made no entity\n");
    bool const eventsHandled = run.handledEvents == run.eventsSent;
    if (!eventsHandled)
        std::fprintf(stderr, "sample-host: not every host event reached its handler\n");
    // With the run.embedded shaders every frame's widget draws its three shapes.
    // The scene view draws the walker's one face set every frame.
    // The start view takes in the ground's far side.
    bool const drawn = !run.embedded || (run.drawCalls >= 3LL * run.framesRun && run.walkerPasses >= run.framesRun &&
                                         (!run.groundMade || run.sceneView.groundDraws > 0));
    if (!drawn)
        std::fprintf(stderr, "sample-host: the canvas drew less than the widget asked for\n");
    // The ground view draws both ground passes and the grass, and the
    // disturbance keeps the grass moving to the last frame.
    if (!run.groundShown)
        std::fprintf(stderr, "sample-host: the ground view drew less of the ground than asked for, or its grass "
                             "stood still\n");
    if (!run.waterShown)
        std::fprintf(stderr, "sample-host: the water view drew no water or no ripples, or the water is not in the "
                             "physics\n");
    // The box and line share one batch a frame, the label draws its own; the
    // glow blurs in two passes and draws once.
    bool const debugDrawn = !run.embedded || (run.debugDrawCalls >= 2LL * run.framesRun &&
                                              (!run.arguments.glow || run.glowDrawCalls >= 3LL * run.framesRun));
    if (!debugDrawn)
        std::fprintf(stderr, "sample-host: the debug view or the glow drew less than asked for\n");
    return run.loaded == static_cast<int>(run.resourceCount) && entityMade && eventsHandled && run.mapLoaded &&
                   scriptRan && drawn && debugDrawn && packetIntact && run.levelRoundTrip && soundsRan &&
                   run.startLoaded && run.netDelivered && run.lanSucceeded && run.steamJoined && run.loadHeld &&
                   (run.groundMade || !run.embedded || !run.mapLoaded) && run.groundShown && run.waterShown &&
                   (run.sparksPlaced || !run.groundMade) && run.threadsLeft == 0
               ? 0
               : 1;
}

} // namespace GAME
