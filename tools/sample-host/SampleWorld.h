#pragma once

#include "core/WorldVec3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {
class World;
struct Arguments;
} // namespace GAME

// Where the host's start in the world got to: the map and its regions, the
// start view brought in, the first level saved and read back, the start
// level's ground with a decal, sparks and an actor on it. Each line is for
// the host's report.
struct SampleWorldStart
{
    GAME::WorldVec3 viewer;
    bool mapLoaded = false;
    std::vector<std::string> worldLines;
    std::string loaderLine;
    bool startLoaded = false;
    std::string levelLine;
    bool levelRoundTrip = false;
    std::string groundLine;
    bool groundMade = false;
    bool sparksPlaced = false;
    std::string actorLine;
};

// Loads the map the arguments name (the embedded data's own when they name
// none) and makes the start around the viewer's first position. Main thread,
// before the frames.
SampleWorldStart StartSampleWorld(GAME::World& world, GAME::Arguments& arguments);

// The ground under the viewer (its position wrapped into the start level's
// ground, drifting along z with the frames) and the surface a ray straight
// down from above picks there.
void PrintGroundUnderViewer(GAME::World& world, GAME::WorldVec3 const& viewer, int frame);
// The world's queries around the viewer: the entities in a sphere of radius
// 300 around it and what a ray straight down from 50 above it picks.
void PrintViewerQueries(GAME::World& world, GAME::WorldVec3 const& viewer, int frame);
// The live particles of the effect entities in the world's loaded levels.
uint32_t CountEffectParticles(GAME::World& world);
