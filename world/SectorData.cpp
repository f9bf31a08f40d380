#include "world/SectorData.h"

#include "core/Rand.h"

namespace GAME {

namespace {

// The editor's colours: each channel (rand mod 1000) / 1000, half transparent.
Color RandomRenderColor()
{
    float const r = static_cast<float>(Rand() % 1000) * 0.001f;
    float const g = static_cast<float>(Rand() % 1000) * 0.001f;
    float const b = static_cast<float>(Rand() % 1000) * 0.001f;
    return Color(r, g, b, 0.5f);
}

} // namespace

SectorData::SectorData()
    : name("New Sector Style"), id(UniqueId::CreateUnique()), renderColorAlpha(RandomRenderColor()),
      renderColorOmega(RandomRenderColor())
{}

} // namespace GAME
