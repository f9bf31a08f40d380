/*
 * Works out light, fog, bloom, colour adjustment, area name and music for a target position from
 * the sector data around it. Update advances the clock and then, if the target's level is loaded,
 * runs the blend steps: each weighs the records near the target by the share of cells they cover
 * and writes the result into the block of the current environment, indoor or outdoor. The colour
 * getters apply modifiers and weather darkness only when read. The night light scale reads those
 * getters, so it must follow the lighting and fog steps. Area name, music, day state and boss zone
 * come from the single cell under the target.
 */
#include "environment/AmbianceManager.h"

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Log.h"
#include "core/Singleton.h"
#include "engine/Engine.h"
#include "engine/EngineAccess.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsEngine.h"
#include "resources/LocalizationManager.h"
#include "sound/Jukebox.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/SectorData.h"
#include "world/SectorDataManager.h"
#include "world/SectorLayers.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace GAME {

namespace {

// Half-widths of the square sampled around the target, in cells. A larger one spreads the change
// between two areas over a longer walk.
constexpr float kLightingRadius = 20.0f;
constexpr float kFogRadius = 20.0f;
constexpr float kBloomRadius = 5.0f;
constexpr float kAdjustmentRadius = 5.0f;

// The weights add up to 1, so a grey of 0.5 has a luminance of 0.5.
float Luminance(Color const& c)
{
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}

// Alpha is left alone here and in AddToChannels, so a sum keeps the alpha it was started with.
void AddWeighted(Color& sum, Color const& value, float weight)
{
    sum.r += value.r * weight;
    sum.g += value.g * weight;
    sum.b += value.b * weight;
}

void AddToChannels(Color& color, float amount)
{
    color.r += amount;
    color.g += amount;
    color.b += amount;
}

// Converting a float outside the range of int is undefined, hence the two limits. The first test
// is written negated so that NaN, which fails every comparison, is caught there too. Truncation
// goes toward zero: -0.5 becomes 0.
int TruncToInt(float value)
{
    // Far outside any level: the clamp to the layers does the rest.
    if (!(value > -1.0e9f))
        return -1000000000;
    if (value > 1.0e9f)
        return 1000000000;
    return static_cast<int>(value);
}

} // namespace

AmbianceManager::AmbianceManager()
{
    Reset();
    // Reset does not touch the time scale or the default cycle, so both are set once here and
    // survive later resets.
    m_timeScale = 30.0f;
    m_defaultCycle.SetDefault();
}

void AmbianceManager::Reset()
{
    m_time = 9.0f;
    // In the editor the flag keeps its value, so a clock stopped there stays stopped through a
    // reset.
    if (!IsEditorMode())
        m_timeEnabled = true;
    m_targetSet = false;
    m_inBossMusicZone = false;
    m_target = WorldVec3();
    // Blend and target start equal, so no fade runs until the target turns out to be underground.
    m_outdoorBlend = m_outdoorBlendTarget = 1.0f;
    m_blendRate = 0.1f;
    m_blendSnapThreshold = 0.001f;
    m_shadowIntensity = 1.0f;
    m_bloomIncrements = Vec3();
    for (EnvironmentBlock& block : m_blocks) {
        block.lightDirection = Vec3(0.0f, -1.0f, 1.0f);
        block.nightLightScale = 1.0f;
    }
    // UpdateAreaName and UpdateMusic detect changes by comparing with these names. Emptying them
    // makes the next named area and playlist count as new, and clearing the visits lets
    // first-visit titles and event music come again.
    m_firstVisits.clear();
    m_currentAreaName.clear();
    m_currentMusic.clear();
    m_currentAmbient.clear();
    m_currentEventMusic.clear();
    m_weatherFogDensity = 0.0f;
    m_weatherFogDistance = 0.0f;
    m_weatherFogColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
}

void AmbianceManager::SetTime(float hours)
{
    m_time = DayNightCycle::WrapHours(hours);
}

// Darkness is subtracted when the ambient colours are read and so shows at once; the fog values
// wait for the next BlendFog.
void AmbianceManager::SetWeatherAdjustments(float darkness, float fogDensity, float fogDistance, Color const& fogColor)
{
    m_weatherDarkness = Color(darkness, darkness, darkness, 1.0f);
    m_weatherFogDensity = fogDensity;
    m_weatherFogDistance = fogDistance;
    m_weatherFogColor = fogColor;
}

// Increments add up over calls, in the order threshold, blur, saturation. The limits mirror the
// final ranges in BlendBloom, so an increment can cancel a value fully or push it to its maximum,
// and no excess is stored: a y of 3.5 plus 1 stays at 4.
void AmbianceManager::IncrementBloomParams(float x, float y, float z)
{
    m_bloomIncrements =
        Vec3(std::clamp(m_bloomIncrements.x + x, -1.0f, 1.0f), std::clamp(m_bloomIncrements.y + y, -4.0f, 4.0f),
             std::clamp(m_bloomIncrements.z + z, -1.0f, 1.0f));
}

// A rotation about the vertical axis with no translation; 0 degrees leaves vectors unchanged.
// BlendLighting applies it, so a new angle shows from the next blend.
void AmbianceManager::SetLightingTransformAngle(float degrees)
{
    m_lightingTransformAngle = degrees;
    float const a = degrees * std::numbers::pi_v<float> / 180.0f;
    float const c = std::cos(a);
    float const s = std::sin(a);
    m_lightingTransform = Coords(Vec3(c, 0.0f, -s), Vec3(0.0f, 1.0f, 0.0f), Vec3(s, 0.0f, c), Vec3());
}

// A modifier of 1 leaves a channel unchanged and 0 blacks it out. With environment effects off the
// modifier is ignored altogether.
Color AmbianceManager::Modified(Color const& color, Color const& modifier) const
{
    if (!m_environmentEffects)
        return color;
    return Color(color.r * modifier.r, color.g * modifier.g, color.b * modifier.b, 1.0f);
}

Color AmbianceManager::GetLightColor(Environment environment) const
{
    EnvironmentBlock const& block = Block(environment);
    return Modified(block.lightColor, block.lightModifier);
}

// Takes away no more than a channel holds, so a channel of 0.2 under a darkness of 0.5 ends at 0
// and not at -0.3. Only the two ambient colours pass through here; the direct light does not.
Color AmbianceManager::Darkened(Color color) const
{
    color.r -= std::min(m_weatherDarkness.r, color.r);
    color.g -= std::min(m_weatherDarkness.g, color.g);
    color.b -= std::min(m_weatherDarkness.b, color.b);
    return color;
}

Color AmbianceManager::GetSkyAmbientColor(Environment environment) const
{
    EnvironmentBlock const& block = Block(environment);
    return Darkened(Modified(block.skyColor, block.skyModifier));
}

Color AmbianceManager::GetGroundAmbientColor(Environment environment) const
{
    EnvironmentBlock const& block = Block(environment);
    return Darkened(Modified(block.groundColor, block.groundModifier));
}

// The z component holds the density, so fog counts as on only if the graphics engine allows it and
// at least one of the two kinds is dense enough to matter.
bool AmbianceManager::GetIsFogEnabled(Environment environment) const
{
    GraphicsEngine const* graphics = CurrentGraphicsEngine();
    EnvironmentBlock const& block = Block(environment);
    return graphics != nullptr && graphics->GetIsFogEnabled() &&
           (block.depthFog.z > 0.0001f || block.heightFog.z > 0.0001f);
}

Vec3 AmbianceManager::GetBloomParameters(Environment environment) const
{
    return m_environmentEffects ? Block(environment).bloom : Vec3();
}

AmbianceManager::AdjustmentParams AmbianceManager::GetAdjustmentParameters(Environment environment) const
{
    return m_environmentEffects ? Block(environment).adjustment : AdjustmentParams();
}

// A linear mix in which blend 0 is indoor and 1 is outdoor: with scales 0.2 and 1.0 and a blend of
// 0.5 the result is 0.6.
float AmbianceManager::GetInterpolatedNightLightScale() const
{
    float const indoor = m_blocks[Indoor].nightLightScale;
    return indoor + (m_blocks[Outdoor].nightLightScale - indoor) * m_outdoorBlend;
}

// A level with a grid counts as indoor; without a region, level or grid the answer is outdoor.
// This is a separate question from IsUnderground, which drives m_outdoorBlend.
AmbianceManager::Environment AmbianceManager::GetTargetEnvironment() const
{
    Region* region = m_target.GetRegion();
    if (region == nullptr)
        return Outdoor;
    region->LoadLevel(false, false);
    Level const* level = region->GetLevel(false);
    return level != nullptr && level->GetGrid() != nullptr ? Indoor : Outdoor;
}

// Weights are cell counts divided by all cells looked at, including those without a record, so
// they add up to at most 1 and the callers treat the rest as uncovered. With radius 5 at local
// position 50, 50 the cells run from 45 to 55 each way, 121 in all; a record on 30 of them weighs
// about 0.25. A record found in two regions appears twice, which sums to the same result.
AmbianceManager::Sample AmbianceManager::SampleSectorData(float radius, unsigned kind) const
{
    Sample sample;
    Region* target = m_target.GetRegion();
    World const* world = CurrentWorld();
    SectorDataManager const* records = CurrentSectorDataManager();
    if (target == nullptr || world == nullptr)
        return sample;
    Vec3 const position = m_target.GetRegionPosition();
    mem::vector<Region*> regions;
    world->GetRegionsInBox(regions, target, ABBox(position, Vec3(radius, 1.0f, radius)));
    unsigned total = 0;
    for (Region* region : regions) {
        // A region whose level is not loaded adds nothing to the total either, so the weights are
        // shares of the loaded cells only.
        if (region == nullptr || !region->IsLevelLoaded())
            continue;
        Level* level = region->GetLevel(false);
        if (level == nullptr)
            continue;
        SectorLayers const& layers = level->GetSectorLayers();
        int const width = static_cast<int>(layers.GetWidth());
        int const height = static_cast<int>(layers.GetHeight());
        if (width <= 0 || height <= 0)
            continue;
        // Cells are indexed in each region's own space, so the target's position is shifted into
        // it first.
        Vec3 const local = position + GetOffsetDifference(target, region);
        // Both ends are clamped into the level, so every region that gets this far contributes at
        // least one cell. With a width of 64 and a box from 65 to 75, both ends become 63.
        auto const limit = [](int value, int size) { return std::min(std::max(value, 0), size - 1); };
        int const x0 = limit(TruncToInt(local.x - radius), width);
        int const x1 = limit(TruncToInt(local.x + radius + 0.5f), width);
        int const z0 = limit(TruncToInt(local.z - radius), height);
        int const z1 = limit(TruncToInt(local.z + radius + 0.5f), height);
        // One tally for each value a cell byte can take. Value 0 yields no record but still counts
        // toward the total, as does a value whose record cannot be found.
        unsigned counts[256] = {};
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x)
                ++counts[layers.GetCellValue(kind, x, z)];
        total += counts[0];
        for (unsigned value = 1; value < 256; ++value) {
            unsigned const count = counts[value];
            if (count == 0)
                continue;
            total += count;
            UniqueId const& id = layers.GetUniqueIdForValue(kind, static_cast<unsigned char>(value));
            SectorData const* record = records != nullptr ? records->GetSectorData(kind, id) : nullptr;
            if (record == nullptr)
                continue;
            sample.records.push_back(record);
            sample.weights.push_back(static_cast<float>(count));
        }
    }
    // The total is 0 when no loaded region was in reach; the guard avoids dividing by it.
    if (total != 0)
        for (float& weight : sample.weights)
            weight /= static_cast<float>(total);
    return sample;
}

// Sums the light of the day and night cycles nearby and fills the uncovered share: outdoors from
// the default cycle, indoors with white ambient light and no direct light. If cycles cover 0.3 of
// an indoor sample, 0.7 is added to sky and ground. With environment effects off nothing is
// sampled and the fill has the full weight.
void AmbianceManager::BlendLighting(Environment environment)
{
    EnvironmentBlock& block = Block(environment);
    block.lightColor = block.skyColor = block.groundColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    // Only a start value; UpdateNightLightScale sets the real one once the fog modifiers are
    // known.
    block.nightLightScale = 0.0f;
    Vec3 direction;
    float remaining = 1.0f;
    if (m_environmentEffects) {
        Sample const sample = SampleSectorData(kLightingRadius, SECTOR_DATA_DAY_NIGHT_CYCLE);
        for (size_t i = 0; i < sample.records.size(); ++i) {
            DayNightCycle const& cycle =
                static_cast<DayNightCycleSectorData const*>(sample.records[i])->GetDayNightCycle();
            float const w = sample.weights[i];
            Color light, sky, ground;
            cycle.GetLighting(m_time, light, sky, ground);
            AddWeighted(block.lightColor, light, w);
            AddWeighted(block.skyColor, sky, w);
            AddWeighted(block.groundColor, ground, w);
            // A weighted sum of directions is generally shorter than 1, so it is normalised after
            // the fill.
            direction = direction + cycle.GetLightDirection(m_time, false) * w;
            remaining -= w;
        }
    }
    if (environment == Outdoor) {
        Color light, sky, ground;
        m_defaultCycle.GetLighting(m_time, light, sky, ground);
        AddWeighted(block.lightColor, light, remaining);
        AddWeighted(block.skyColor, sky, remaining);
        AddWeighted(block.groundColor, ground, remaining);
        direction = direction + m_defaultCycle.GetLightDirection(m_time, false) * remaining;
    } else {
        AddToChannels(block.skyColor, remaining);
        AddToChannels(block.groundColor, remaining);
    }
    // Nothing lit the place (indoors without day and night data): the
    // direction stays zero rather than becoming NaN, and no sun is drawn.
    float const length = Length(direction);
    if (length > 0.0f && std::isfinite(length))
        direction = direction * (1.0f / length);
    else
        direction = Vec3();
    block.lightDirection = m_lightingTransform.TransformVector(direction);
}

// Colours and densities are scaled by the covered share, while distances are averaged over the
// covered part alone. One record covering 0.25 with a depth start of 40 and a density of 0.8 sums
// to 10 and 0.2; dividing by 0.25 restores the start to 40. Walking into a fog area thus thickens
// the fog without moving it.
void AmbianceManager::BlendFog(Environment environment)
{
    EnvironmentBlock& block = Block(environment);
    Color const zero(0.0f, 0.0f, 0.0f, 1.0f);
    block.fogColor = block.lightModifier = block.skyModifier = block.groundModifier = zero;
    float depthStart = 0.0f, depthEnd = 0.0f, heightStart = 0.0f, heightEnd = 0.0f;
    float depthDensity = 0.0f, heightDensity = 0.0f;
    float remaining = 1.0f;
    Sample const sample = SampleSectorData(kFogRadius, SECTOR_DATA_FOG);
    for (size_t i = 0; i < sample.records.size(); ++i) {
        auto const& record = *static_cast<FogSectorData const*>(sample.records[i]);
        float const w = sample.weights[i];
        AddWeighted(block.fogColor, record.fogColor, w);
        AddWeighted(block.lightModifier, record.lightModifier, w);
        AddWeighted(block.skyModifier, record.skyModifier, w);
        AddWeighted(block.groundModifier, record.groundModifier, w);
        depthStart += w * static_cast<float>(record.depthStart);
        depthEnd += w * static_cast<float>(record.depthEnd);
        heightStart += w * static_cast<float>(record.heightStart);
        heightEnd += w * static_cast<float>(record.heightEnd);
        // With environment effects off both densities stay 0, which leaves only the depth fog
        // brought by the weather.
        if (m_environmentEffects) {
            depthDensity += w * record.depthDensity;
            heightDensity += w * record.heightDensity;
        }
        remaining -= w;
    }
    if (!sample.records.empty()) {
        // A sampled record covers at least one cell, so the divisor is above 0; an empty sample
        // must skip this.
        float const covered = 1.0f - remaining;
        depthStart /= covered;
        depthEnd /= covered;
        heightStart /= covered;
        heightEnd /= covered;
    }
    // The uncovered share counts as modifier 1, which changes nothing: a modifier of 0.5 over 0.4
    // of the cells gives 0.2 + 0.6 = 0.8.
    AddToChannels(block.lightModifier, remaining);
    AddToChannels(block.skyModifier, remaining);
    AddToChannels(block.groundModifier, remaining);
    block.fogColor.r = std::clamp(block.fogColor.r + m_weatherFogColor.r, 0.0f, 1.0f);
    block.fogColor.g = std::clamp(block.fogColor.g + m_weatherFogColor.g, 0.0f, 1.0f);
    block.fogColor.b = std::clamp(block.fogColor.b + m_weatherFogColor.b, 0.0f, 1.0f);
    // The weather moves only the start, so it changes the length of the fog range as well.
    float start = depthStart + m_weatherFogDistance;
    float end = depthEnd;
    float const density = std::clamp(m_weatherFogDensity + depthDensity, 0.0f, 1.0f);
    if (m_depthFogClamping && m_environmentEffects) {
        // Pushes the start out to the clamp and moves the end by the same amount, so the range
        // keeps its length: 10 to 50 with a clamp of 20 becomes 20 to 60.
        float const clamped = std::max(m_depthFogClamp, start);
        end = end - start + clamped;
        start = clamped;
    }
    block.depthFog = Vec3(start, end, density);
    block.heightFog = Vec3(heightStart, heightEnd, heightDensity);
}

// Night lights are full at a mean brightness of 0.3 or less, off from about 0.4, and at half
// strength at 0.35. The getters include fog modifiers and weather darkness, so dark weather can
// raise the scale by day. Lighting and fog must have been blended first.
void AmbianceManager::UpdateNightLightScale(Environment environment)
{
    float const mean = (Luminance(GetSkyAmbientColor(environment)) + Luminance(GetLightColor(environment))) * 0.5f;
    // The float just above 10, as the scale has always been computed.
    float const x = std::clamp((mean - 0.3f) * 10.000001f, 0.0f, 1.0f);
    Block(environment).nightLightScale = 1.0f - x;
}

// The uncovered share adds nothing, so bloom fades toward 0 at the edge of an area. The increments
// come on top in full, even where no record is near.
void AmbianceManager::BlendBloom(Environment environment)
{
    Vec3 bloom;
    Sample const sample = SampleSectorData(kBloomRadius, SECTOR_DATA_BLOOM);
    for (size_t i = 0; i < sample.records.size(); ++i) {
        auto const& record = *static_cast<BloomSectorData const*>(sample.records[i]);
        bloom = bloom + Vec3(record.bloomThreshold, record.bloomBlur, record.bloomSaturation) * sample.weights[i];
    }
    Block(environment).bloom = Vec3(std::clamp(bloom.x + m_bloomIncrements.x, 0.0f, 1.0f),
                                    std::clamp(bloom.y + m_bloomIncrements.y, 0.0f, 4.0f),
                                    std::clamp(bloom.z + m_bloomIncrements.z, 0.0f, 1.0f));
}

// The first three values are neutral at 0 and the tints at 1, so only the tints get the uncovered
// share. A record over 0.25 of the cells with brightness 0.4 and red tint 0.6 gives a brightness
// of 0.1 and a red of 0.15 + 0.75 = 0.9.
void AmbianceManager::BlendAdjustment(Environment environment)
{
    float values[6] = {};
    float remaining = 1.0f;
    Sample const sample = SampleSectorData(kAdjustmentRadius, SECTOR_DATA_ADJUSTMENT);
    for (size_t i = 0; i < sample.records.size(); ++i) {
        auto const& record = *static_cast<AdjustmentSectorData const*>(sample.records[i]);
        float const w = sample.weights[i];
        float const recordValues[6] = {record.brightness, record.contrast,  record.desaturation,
                                       record.tintRed,    record.tintGreen, record.tintBlue};
        for (int v = 0; v < 6; ++v)
            values[v] += w * recordValues[v];
        remaining -= w;
    }
    AdjustmentParams& adjustment = Block(environment).adjustment;
    for (int v = 0; v < 3; ++v)
        adjustment.values[v] = std::clamp(values[v], -1.0f, 1.0f);
    for (int v = 3; v < 6; ++v)
        adjustment.values[v] = std::clamp(values[v] + remaining, 0.0f, 1.0f);
}

void AmbianceManager::UpdateShadowIntensity(DayNightCycle const& cycle)
{
    float const set = cycle.GetSunSet();
    float const rise = cycle.GetSunRise();
    float const up = set + 0.1f;
    float const down = rise - 0.1f;
    auto const inside = [](float f) { return f >= 0.0f && f <= 1.0f; };
    if (float const f = DayNightCycle::WindowFraction(m_time, set, up); inside(f))
        m_shadowIntensity = f;
    else if (float const g = DayNightCycle::WindowFraction(m_time, down, rise); inside(g))
        m_shadowIntensity = 1.0f - g;
    else if (float const h = DayNightCycle::WindowFraction(m_time, up, down); inside(h))
        m_shadowIntensity = 1.0f;
}

// Area names and event music share this list, so a string used for both counts as visited once
// either has been recorded.
bool AmbianceManager::IsFirstVisit(std::string const& name) const
{
    return std::find(m_firstVisits.begin(), m_firstVisits.end(), name) == m_firstVisits.end();
}

// Update calls this only with a world, and so with an engine.
void AmbianceManager::UpdateAreaName(SectorData const* base)
{
    // m_currentAreaName is kept, so crossing an unnamed patch and coming back to the same area
    // does not show its title again.
    if (base == nullptr) {
        gEngine->SetAreaNameTag("");
        return;
    }
    auto const& record = *static_cast<NameSectorData const*>(base);
    bool shown = false;
    if (record.nameTag != m_currentAreaName) {
        m_currentAreaName = record.nameTag;
        bool const firstVisit = IsFirstVisit(record.nameTag);
        // The visit is recorded even if no title is shown. With firstVisitOnly set, a later return
        // finds the name in the list and leaves shown false.
        if (firstVisit)
            m_firstVisits.push_back(record.nameTag);
        shown = !record.firstVisitOnly || firstVisit;
    }
    gEngine->SetAreaNameTag(record.nameTag);
    if (shown && record.showName && !IsEditorMode()) {
        // The result is checked because a std::wstring must not be built from a null pointer.
        wchar_t const* title = LocalizationManager::Instance().LocalizeWithoutParams(record.nameTag.c_str());
        gEngine->ShowCinematicText(title != nullptr ? std::wstring(title) : std::wstring(), std::wstring(),
                                   CinematicTextType{}, Color(1.0f, 1.0f, 1.0f, 1.0f));
    }
}

void AmbianceManager::UpdateMusic(SectorData const* base)
{
    // Without a record the current playlists simply play on.
    if (base == nullptr)
        return;
    auto const& record = *static_cast<AmbientSectorData const*>(base);
    Jukebox* jukebox = Jukebox::Get();
    // While music is off m_currentMusic is not updated, so the difference remains and the playlist
    // loads as soon as music is allowed again. The ambient playlist below does not depend on this.
    if (jukebox->ShouldPlayMusic()) {
        if (record.musicPlaylist != m_currentMusic) {
            jukebox->LoadMusicPlaylist(record.musicPlaylist);
            m_currentMusic = record.musicPlaylist;
        }
        // Event music is entered in the visit list when it plays, so each piece is played once
        // until Reset clears the list.
        if (record.eventMusic != m_currentEventMusic && IsFirstVisit(record.eventMusic)) {
            jukebox->PlayEventMusic(record.eventMusic);
            m_currentEventMusic = record.eventMusic;
            m_firstVisits.push_back(record.eventMusic);
        }
    }
    if (record.ambientPlaylist != m_currentAmbient) {
        jukebox->LoadAmbientPlaylist(record.ambientPlaylist, false);
        m_currentAmbient = record.ambientPlaylist;
    }
}

// Each update in which time has passed closes a fixed part of the remaining gap. At the rate of
// 0.1 set by Reset, going from 1 to 0 gives 0.9, then 0.81, and so on; once the gap is 0.001 or
// less the blend takes the target value, which this approach alone would not reach. The step is
// limited to the gap, so a high rate cannot overshoot.
void AmbianceManager::UpdateOutdoorBlend(int milliseconds)
{
    Region* region = m_target.GetRegion();
    m_outdoorBlendTarget = region != nullptr && region->IsUnderground() ? 0.0f : 1.0f;
    float const d = m_outdoorBlendTarget - m_outdoorBlend;
    if (std::fabs(d) > m_blendSnapThreshold) {
        float const step = m_blendRate * static_cast<float>(std::min(std::max(milliseconds, 0), 1)) * d;
        m_outdoorBlend += d > 0.0f ? std::min(step, d) : std::max(step, d);
    } else if (d != 0.0f) {
        m_outdoorBlend = m_outdoorBlendTarget;
    }
}

// Refreshes the fog between updates. The night light scale keeps the value of the last Update,
// although it depends on the modifiers written here.
void AmbianceManager::ForceUpdateFog()
{
    if (m_environmentEffects && m_target.GetRegion() != nullptr)
        BlendFog(GetTargetEnvironment());
}

void AmbianceManager::Update(int milliseconds)
{
    // The scale is game time per real time, and 3600000 is the milliseconds in an hour. At a scale
    // of 30 a real minute adds 60000 * 30 / 3600000 = 0.5 hours, so a full day takes 48 minutes.
    // The clock runs even without a world or a target.
    if (m_timeEnabled)
        SetTime(m_time + static_cast<float>(milliseconds) * m_timeScale / 3600000.0f);
    if (CurrentWorld() == nullptr)
        return;
    Region* region = m_target.GetRegion();
    // While the target's level is not loaded, the results of the last complete update stay in
    // force.
    if (m_targetSet && region != nullptr && region->IsLevelLoaded()) {
        // Only this environment's block is refreshed. The other keeps its last values, which
        // GetInterpolatedNightLightScale still mixes in.
        Environment const environment = GetTargetEnvironment();
        BlendLighting(environment);
        BlendFog(environment);
        UpdateNightLightScale(environment);
        BlendBloom(environment);
        BlendAdjustment(environment);

        Level* level = region->GetLevel(false);
        SectorDataManager const* manager = CurrentSectorDataManager();
        // All entries start null, meaning no record; without a level or a manager they stay so and
        // the steps below take their fallbacks.
        SectorData const* cell[kNumSectorDataKinds] = {};
        if (level != nullptr && manager != nullptr) {
            Vec3 const& position = m_target.GetRegionPosition();
            int const x = TruncToInt(position.x);
            int const z = TruncToInt(position.z);
            for (unsigned kind = 0; kind < kNumSectorDataKinds; ++kind)
                cell[kind] = manager->GetSectorData(kind, level->GetSectorLayers().GetTargetId(kind, x, z));
        }
        UpdateAreaName(cell[SECTOR_DATA_NAME]);
        DayNightCycle const& cycle =
            cell[SECTOR_DATA_DAY_NIGHT_CYCLE] != nullptr
                ? static_cast<DayNightCycleSectorData const*>(cell[SECTOR_DATA_DAY_NIGHT_CYCLE])->GetDayNightCycle()
                : m_defaultCycle;
        // Day or night follows the cell under the target alone, so it can switch at a border where
        // the light itself is still blending.
        m_isDay = cycle.GetIsDay(m_time);
        UpdateShadowIntensity(cycle);
        UpdateMusic(cell[SECTOR_DATA_AMBIENT]);
        m_inBossMusicZone = cell[SECTOR_DATA_BOSS] != nullptr;
        UpdateOutdoorBlend(milliseconds);
    }
    // Outside the target check, so the time and weather lines are added even when no target is
    // set.
    if (m_debug)
        AddStatistics();
}

void AmbianceManager::AddStatistics()
{
    AddStatisticLine(m_isDay ? "Time: %.2f (DAY)" : "Time: %.2f (NIGHT)", static_cast<double>(m_time));
    AddStatisticLine("Weather Related Darkness: %.2f", static_cast<double>(m_weatherDarkness.r));
    AddStatisticLine("Shadow Intensity: %.2f", static_cast<double>(m_shadowIntensity));
    Region* region = m_target.GetRegion();
    // The remaining lines and shapes describe the target's surroundings and need its region.
    if (region == nullptr)
        return;
    Environment const environment = GetTargetEnvironment();
    EnvironmentBlock const& block = Block(environment);
    AddStatisticLine(environment == Indoor ? "Indoor Environment ---" : "Outdoor Environment ---");
    Vec3 const& d = block.lightDirection;
    AddStatisticLine("Light Direction: %.2f, %.2f, %.2f", static_cast<double>(d.x), static_cast<double>(d.y),
                     static_cast<double>(d.z));
    struct Line
    {
        char const* format;
        Color const* color;
    };
    Line const lines[] = {
        {"Light Color: %.2f, %.2f, %.2f, %.2f", &block.lightColor},
        {"Light Modifier: %.2f, %.2f, %.2f, %.2f", &block.lightModifier},
        {"Sky Color: %.2f, %.2f, %.2f, %.2f", &block.skyColor},
        {"Sky Modifier: %.2f, %.2f, %.2f, %.2f", &block.skyModifier},
        {"Ground Color: %.2f, %.2f, %.2f, %.2f", &block.groundColor},
        {"Ground Modifier: %.2f, %.2f, %.2f, %.2f", &block.groundModifier},
    };
    for (Line const& line : lines)
        AddStatisticLine(line.format, static_cast<double>(line.color->r), static_cast<double>(line.color->g),
                         static_cast<double>(line.color->b), static_cast<double>(line.color->a));
    // Yellow marks day and blue marks night.
    Color const lineColor = m_isDay ? Color(1.0f, 1.0f, 0.0f, 1.0f) : Color(0.25f, 0.25f, 1.0f, 1.0f);
    Vec3 const& target = m_target.GetRegionPosition();
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    GraphicsEngine const* graphics = CurrentGraphicsEngine();
    // The line runs ten units from the target along the light's direction, and the cone sits one
    // unit along it with the opposite direction as its axis. With a zero direction the line
    // shrinks to a point.
    debug->RenderLine(region, target, target + d * 10.0f, lineColor,
                      graphics != nullptr ? graphics->GetBasicShader() : nullptr);
    debug->RenderCone(region, target + d, -d, 1.0f, 0.25f, lineColor);
    AddStatisticLine("Nightlight Scale: %.2f", static_cast<double>(block.nightLightScale));
    AddStatisticLine("Area Music: %s", m_currentMusic.c_str());
    AddStatisticLine("Area Ambiance: %s", m_currentAmbient.c_str());
    AddStatisticLine("Event Music: %s", m_currentEventMusic.c_str());
}

} // namespace GAME
