#pragma once

// Drags the editor's transform gizmo along its x arrow in an overhead view,
// once with and once without a one-unit grid, and prints where the frame went.
void PrintSampleGizmoDrag();
