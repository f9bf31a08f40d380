// The editor's map pictures of a region: its icon and its mini-map image.

#include "world/Region.h"

#include "core/Log.h"
#include "core/Singleton.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "navigation/NavManager.h"
#include "platform/Dialogs.h"
#include "platform/ThreadControl.h"
#include "resources/File.h"
#include "resources/FileSystem.h"
#include "world/Level.h"
#include "world/MapImageBuilder.h"
#include "world/World.h"

#include <algorithm>

namespace GAME {

namespace {

constexpr int kMapTextureReduction = 2;
constexpr float kIconScale = 0.5f;
constexpr float kMinimapScale = 2.0f;
constexpr float kUndergroundMinimapScale = 4.0f;
// Regions this close around the region share its pictures.
constexpr float kMapNeighbourReach = 1.0f;
constexpr unsigned kWaitStepMs = 10;
// The wait for the level and its navigation data gives up after this many
// steps (10 s), so that a blob the manager never takes cannot hang the
// editor.
constexpr int kMaxWaitSteps = 1000;

// The texture reduction of the map pictures while it lives.
class TextureReductionScope
{
public:
    explicit TextureReductionScope(GraphicsEngine* graphics) : m_graphics(graphics)
    {
        if (m_graphics == nullptr)
            return;
        m_previous = m_graphics->GetTextureReduction();
        m_graphics->SetTextureReduction(kMapTextureReduction);
    }
    ~TextureReductionScope()
    {
        if (m_graphics != nullptr)
            m_graphics->SetTextureReduction(m_previous);
    }
    TextureReductionScope(TextureReductionScope const&) = delete;
    TextureReductionScope& operator=(TextureReductionScope const&) = delete;

private:
    GraphicsEngine* m_graphics;
    int m_previous = 0;
};

// The level file's name with ".tga" for its last four characters (its
// extension); a name too short for one gets ".tga" added.
std::string MinimapFileName(std::string const& levelName)
{
    std::string const stem = levelName.size() >= 4 ? levelName.substr(0, levelName.size() - 4) : levelName;
    return stem + ".tga";
}

void WriteMinimapFile(std::string const& fileName, uint8_t const* bytes, uint32_t count)
{
    FileSystem* const files = CurrentFileSystem();
    File* file = files != nullptr ? files->OpenFile(fileName.c_str(), FILE_MODE_WRITE) : nullptr;
    if (file == nullptr) {
        ShowMessageBox("Error", "Could not open TGA file", DialogIcon::Error);
        return;
    }
    // A write or commit that fails is logged by the file, with its reason.
    if (count == 0 || file->Write(0, bytes, count))
        file->Commit();
    files->CloseFile(file);
}

} // namespace

bool Region::RebuildMapData()
{
    GraphicsEngine* const graphics = CurrentGraphicsEngine();
    TextureReductionScope const reduction(graphics);
    LoadLevel(true, false);

    NavManager* const navigation = Singleton<NavManager>::Get();
    for (int step = 0;; ++step) {
        Level const* const level = GetLevelPtr();
        if (level == nullptr)
            break;
        bool const loading = IsLoadingMarked() || !level->IsLoaded();
        bool const blobOut = level->GetNavigationData() != nullptr && !navigation->HasData(level->GetNavigationData());
        // Only a load hands the manager a blob: a level put in place without
        // one (an editor's own) would be waited for to no end.
        if (!loading && blobOut) {
            navigation->AddData(this);
            continue;
        }
        if (!loading)
            break;
        if (step == kMaxWaitSteps) {
            Log(LOG_WARNING, "Region %s: drawing the map without waiting any longer for its level", m_name.c_str());
            break;
        }
        navigation->Update(0);
        SleepCurrentThread(kWaitStepMs);
    }
    Level* const level = GetLevelPtr();
    if (level == nullptr)
        return false;
    PostLoadLevel(false);
    level->UpdateMinimapEntities();

    mem::vector<Region*> around;
    if (m_world != nullptr) {
        ABBox const reach(m_bounds.center,
                          m_bounds.half + Vec3(kMapNeighbourReach, kMapNeighbourReach, kMapNeighbourReach));
        m_world->GetRegionsInBox(around, this, reach);
    }
    around.erase(std::remove(around.begin(), around.end(), this), around.end());
    mem::vector<bool> wasReady;
    for (Region* other : around) {
        wasReady.push_back(other->IsLevelLoaded());
        other->LoadLevel(false, false);
        if (Level* otherLevel = other->GetLevelPtr())
            otherLevel->UpdateMinimapEntities();
    }

    Vec3 const minimum = m_bounds.center - m_bounds.half;
    Vec3 const maximum(m_bounds.center.x + m_bounds.half.x, minimum.y, m_bounds.center.z + m_bounds.half.z);
    MapImageBuilder icon;
    icon.Build(this, around, minimum, maximum, kIconScale);
    LoadLevel(true, false);
    Level const* const drawn = GetLevelPtr();
    MapImageBuilder minimap;
    minimap.Build(this, around, minimum, maximum,
                  drawn != nullptr && drawn->IsUnderground() ? kUndergroundMinimapScale : kMinimapScale);

    if (icon.GetImage() != nullptr)
        AdoptIcon(icon.GetPixelWidth(), icon.GetPixelHeight(), icon.GetImage(), icon.GetImageSize());
    if (minimap.GetImage() != nullptr)
        WriteMinimapFile(MinimapFileName(m_name), minimap.GetImage(), minimap.GetImageSize());

    for (size_t i = 0; i < around.size(); ++i)
        around[i]->UnloadLevel(wasReady[i], false);
    if (graphics != nullptr)
        graphics->UnloadAllResources();
    return true;
}

} // namespace GAME
