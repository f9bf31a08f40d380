/*
 * Runs a list of overlay animations and implements one of them, a ship crossing two alternating
 * maps. The manager passes elapsed time, then the canvas, to each unfinished activity in list
 * order; both walks share one index, which removal adjusts, so neither walk may run inside the
 * other. The boat activity takes its textures from the graphics engine's texture manager when
 * built and hands them back when destroyed. Its picture depends only on accumulated time, so
 * Render changes nothing in it.
 */
#include "engine/OverlayActivity.h"

#include "core/Color.h"
#include "core/Rect.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "resources/BaseResourceManager.h"

#include <algorithm>

namespace GAME {

namespace {

Vec2 const kShipStart(350.0f, 460.0f);
Vec2 const kShipEnd(700.0f, 314.0f);
Vec2 const kMapCentre(512.0f, 384.0f);

BaseResourceManager* ActivityTextureManager()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetTextureManager() : nullptr;
}

// Gives null when there is no graphics engine or texture manager; the callers keep that null and
// skip the picture.
GraphicsTexture const* LoadActivityTexture(std::string const& path)
{
    BaseResourceManager* textures = ActivityTextureManager();
    return textures != nullptr ? static_cast<GraphicsTexture const*>(textures->LoadResource(path)) : nullptr;
}

} // namespace

void OverlayActivityManager::RemoveActivity(OverlayActivity* activity)
{
    // Walks from the back so that an erase shifts only entries already checked. Outside a walk the
    // index is -1, which no i can reach, so it stays put. Example: entry 2 removes itself while
    // the index is 2; the index drops to 1, and the loop's increment lands on the former entry 3.
    for (ptrdiff_t i = ptrdiff_t(m_activities.size()) - 1; i >= 0; --i) {
        if (m_activities[size_t(i)] != activity)
            continue;
        m_activities.erase(m_activities.begin() + i);
        // Removing the walked entry or one before it shifts the rest down by
        // one; stepping back keeps the walk on the entry that followed.
        if (i <= m_walkIndex)
            --m_walkIndex;
    }
}

void OverlayActivityManager::Update(int elapsed)
{
    // By index, the length read afresh: an activity may add others (which
    // may move the list) or remove itself.
    for (m_walkIndex = 0; m_walkIndex < ptrdiff_t(m_activities.size()); ++m_walkIndex) {
        OverlayActivity* activity = m_activities[size_t(m_walkIndex)];
        if (!activity->Finished())
            activity->Update(elapsed);
    }
    m_walkIndex = kNotWalking;
}

void OverlayActivityManager::Render(GraphicsCanvas& canvas) const
{
    for (m_walkIndex = 0; m_walkIndex < ptrdiff_t(m_activities.size()); ++m_walkIndex) {
        OverlayActivity const* activity = m_activities[size_t(m_walkIndex)];
        if (!activity->Finished())
            activity->Render(canvas);
    }
    m_walkIndex = kNotWalking;
}

void OverlayActivityManager::Clear()
{
    std::vector<OverlayActivity*> activities;
    // Empties the member list before deleting, so a destructor that calls back into the manager
    // cannot disturb this loop.
    activities.swap(m_activities);
    for (OverlayActivity* activity : activities)
        delete activity;
}

BoatOverlayActivity::BoatOverlayActivity()
    : BoatOverlayActivity("test/overlay/map1.tex", "test/overlay/map2.tex", "test/overlay/ship.tex")
{}

BoatOverlayActivity::BoatOverlayActivity(std::string const& firstMap, std::string const& secondMap,
                                         std::string const& ship)
{
    m_maps[0] = LoadActivityTexture(firstMap);
    m_maps[1] = LoadActivityTexture(secondMap);
    m_ship = LoadActivityTexture(ship);
}

BoatOverlayActivity::~BoatOverlayActivity()
{
    BaseResourceManager* textures = ActivityTextureManager();
    // Without a texture manager there is nothing to return the textures to.
    if (textures == nullptr)
        return;
    for (GraphicsTexture const* texture : {m_maps[0], m_maps[1], m_ship}) {
        if (texture != nullptr)
            textures->UnloadResource(texture);
    }
}

void BoatOverlayActivity::Update(int elapsed)
{
    m_elapsed += elapsed;
    // Strictly greater: at exactly 5000 the activity is still drawn, with the ship at its end
    // point.
    if (m_elapsed > kDuration)
        m_finished = true;
}

Vec2 BoatOverlayActivity::GetShipPosition() const
{
    // 0.0002 is 1 / kDuration, so the two must change together. At 2500, t is 0.5 and the ship is
    // at (525, 387).
    float const t = float(m_elapsed) * 0.0002f;
    return Vec2(kShipStart.x + (kShipEnd.x - kShipStart.x) * t, kShipStart.y + (kShipEnd.y - kShipStart.y) * t);
}

void BoatOverlayActivity::Render(GraphicsCanvas& canvas) const
{
    Color const white(1, 1, 1, 1);
    GraphicsTexture const* map = m_maps[GetShownMap()];
    // The first map is needed even when the second is shown, since it sets the drawn size for both
    // and keeps them from jumping at a flip.
    if (map != nullptr && m_maps[0] != nullptr) {
        // At the first picture's size.
        float const width = float(m_maps[0]->GetWidth());
        float const height = float(m_maps[0]->GetHeight());
        canvas.RenderRect(Rect(kMapCentre.x - width / 2, kMapCentre.y - height / 2, width, height),
                          Rect(0, 0, float(map->GetWidth()), float(map->GetHeight())), map->GetTexture(), white);
    }
    if (m_ship != nullptr) {
        Vec2 const at = GetShipPosition();
        float const width = float(m_ship->GetWidth());
        float const height = float(m_ship->GetHeight());
        canvas.RenderRect(Rect(at.x, at.y, width, height), Rect(0, 0, width, height), m_ship->GetTexture(), white);
    }
}

} // namespace GAME
