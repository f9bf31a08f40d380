#pragma once

namespace GAME {

// The thirteen navigation settings, set once when the navigation manager is
// built; the tile builder and the tile cache derive their parameters from
// them. A plain value.
struct NavConfig
{
    int tileSize = 32; // world units along one tile edge
    float cellSize = 0.25f;
    float cellHeight = 0.2f;
    float agentHeight = 2.0f;
    float agentMaxClimb = 0.8f;
    float agentRadius = 0.5f;
    float maxEdgeLength = 16.0f;
    float maxSimplificationError = 1.5f;
    float regionMinSize = 20.0f;
    float regionMergeSize = 50.0f;
    int maxVertsPerPoly = 6;
    float detailSampleDist = 6.0f;
    float detailSampleMaxError = 1.0f;
};

} // namespace GAME
