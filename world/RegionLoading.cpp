// A region's level streaming in and out: the loads (in the background on the
// level-loading thread, or forced on the calling thread), the post-load on
// the main thread, the per-frame update from the world, idle counting, and
// the unload that keeps what changed in the level.

#include "world/Region.h"

#include "core/BinaryWriter.h"
#include "core/Frustum.h"
#include "core/Log.h"
#include "core/MainThread.h"
#include "core/PathUtils.h"
#include "core/Rand.h"
#include "effects/Skybox.h"
#include "engine/EngineAccess.h"
#include "environment/TerrainBase.h"
#include "navigation/NavManager.h"
#include "platform/FileIO.h"
#include "platform/ThreadControl.h"
#include "resources/File.h"
#include "world/Level.h"
#include "world/LevelLoadingThread.h"
#include "world/World.h"

#include <cinttypes>
#include <cstdio>
#include <thread>

namespace GAME {

namespace {

constexpr uint32_t kIdleFrames = 600;
constexpr size_t kSavedStateCapacity = 1024;

// Level states stay in memory only where the entities are the engine's own:
// not in the editor (which saves whole levels), and not on a network client
// (whose state-keeping entities are the server's).
bool ShouldKeepLevelState()
{
    return !IsEditorMode() && (IsNetworkServer() || !IsNetworkEnabled());
}

} // namespace

bool Region::IsUsableAndPostLoaded() const
{
    // The mark first: while it is set the loading thread may be writing the
    // level. The render-data mark leaves the level usable: that load builds
    // aside (PublishRenderData).
    if (m_loadingMark.load(std::memory_order_acquire))
        return false;
    Level const* level = GetLevelPtr();
    return level != nullptr && level->IsLoaded() && level->GetPostLoadCalled();
}

size_t Region::GetSavedStateSize() const
{
    CriticalSectionLock hold(m_lock);
    return m_savedState ? m_savedState->GetLength() : 0;
}

std::string Region::GetTemporaryLevelFileName() const
{
    CriticalSectionLock hold(m_lock);
    return m_temporaryLevelFile;
}

bool Region::SaveTemporaryLevelFile(void const* bytes, size_t length)
{
    size_t const separator = m_name.find_last_of("/\\");
    std::string base = separator == std::string::npos ? m_name : m_name.substr(separator + 1);
    // A name without a file part still needs a file of its own.
    if (base.empty() || base == "." || base == "..")
        base = "level";
    // Made new under a name no other file had, never one another account
    // put in the shared folder first; the one before is let go once this
    // one holds the level.
    std::string const made = MakeNewFile(GetTempDirectory().c_str(), (base + ".").c_str(), bytes, length);
    if (made.empty())
        return false;
    RemoveTemporaryLevelFile();
    m_temporaryLevelFile = made;
    return true;
}

void Region::RemoveTemporaryLevelFile()
{
    if (!m_temporaryLevelFile.empty())
        RemoveFileOnTheWay(m_temporaryLevelFile.c_str());
    m_temporaryLevelFile.clear();
}

std::string Region::GetLoadFileName() const
{
    if (IsEditorMode() && HasSavedState())
        return GetTemporaryLevelFileName();
    return m_name;
}

bool Region::InternalLoadLevel(bool renderData, bool ignoreUniqueIds)
{
    CriticalSectionLock hold(m_lock);
    auto const clearMarks = [this] {
        m_loadingMark.store(false, std::memory_order_release);
        m_renderDataLoadingMark.store(false, std::memory_order_release);
    };
    // Every load is marked first; a request a forced load has served since
    // (its marks cleared) has nothing left to do. Only while a mark is set
    // does this change the level, so the main thread reads the marks first.
    if (!IsLoadingMarked() && !IsRenderDataLoadingMarked())
        return false;
    // The sky box is drawn, and a level in use updated and drawn, by the
    // main thread meanwhile: what they read is built aside. A level this
    // load made is the loader's own until the marks clear.
    auto const prepareRenderData = [this](Level& built, bool inUse) {
        if (!m_skyboxCreated) {
            m_skyboxCreated = true;
            if (!m_skyboxRecord.empty())
                m_preparedSkybox = std::make_unique<Skybox>(m_skyboxRecord);
        }
        if (inUse)
            m_preparedTerrainData = built.PrepareRenderData();
        else
            built.LoadRenderData();
        m_renderDataPrepared.store(true, std::memory_order_release);
    };
    Level* level = GetLevelPtr();
    if (level != nullptr) {
        if (!renderData || level->HasLoadedRenderData() || m_renderDataPrepared.load(std::memory_order_acquire)) {
            clearMarks();
            return false;
        }
        prepareRenderData(*level, true);
        clearMarks();
        return true;
    }

    level = new Level(this);
    m_level.store(level, std::memory_order_release);
    if (m_world != nullptr)
        m_world->AddRegionToPostLoadList(this);
    bool const restoreState = HasSavedState();
    bool loaded = false;
    if (m_levelDataOffset != 0) {
        // Device objects are made on the main thread: there the mini-map
        // comes with the load, elsewhere with its first use
        // (GetMinimapImage).
        if (IsMainThread())
            LoadMinimapImage();
        mem::vector<uint8_t> bytes;
        if (m_world != nullptr && m_levelDataLength > 0) {
            if (File* mapFile = m_world->LockMapFile()) {
                if (void const* range = mapFile->Lock(m_levelDataOffset, m_levelDataLength)) {
                    bytes.assign(static_cast<uint8_t const*>(range),
                                 static_cast<uint8_t const*>(range) + m_levelDataLength);
                    mapFile->Unlock();
                }
                m_world->UnlockMapFile();
            }
        }
        Log(LOG_NORMAL, "Begin Loading Level %s", m_name.c_str());
        Log(LOG_NORMAL, "After Lock For Level %s", m_name.c_str());
        loaded = !bytes.empty() && level->Load(bytes.data(), static_cast<int>(bytes.size()), restoreState, false);
        Log(LOG_NORMAL, "After Load For Level %s", m_name.c_str());
        Log(LOG_NORMAL, "End Loading Level %s", m_name.c_str());
        if (!loaded)
            Log(LOG_ERROR, "Couldn't load %s", m_name.c_str());
    } else {
        std::string const fileName = GetLoadFileName();
        if (fileName != m_name) {
            // The temporary file lies outside the file system's sources.
            std::unique_ptr<uint8_t[]> bytes;
            size_t length = 0;
            loaded = ReadSoleFile(fileName.c_str(), bytes, length) && length <= INT32_MAX &&
                     level->Load(bytes.get(), static_cast<int>(length), restoreState, ignoreUniqueIds);
        } else {
            loaded = level->Load(fileName.c_str(), restoreState, ignoreUniqueIds);
        }
        if (!loaded)
            Log(LOG_ERROR, "Couldn't load %s\n", fileName.c_str());
    }
    if (!loaded) {
        DeleteLevel();
        clearMarks();
        return false;
    }

    // The bounds are read every frame on the main thread: a background load
    // leaves them to the post-load.
    if (IsMainThread())
        UpdateBoundingBox();
    MarkAsUsedThisFrame();
    if (restoreState && ShouldKeepLevelState() && m_savedState) {
        level->RestoreState(m_savedState->GetBuffer(), static_cast<unsigned>(m_savedState->GetLength()));
        m_savedState.reset();
    }
    level->CreatePhysics();
    if (level->GetNavigationData() != nullptr)
        Singleton<NavManager>::Get()->AddData(this);
    if (renderData)
        prepareRenderData(*level, false);
    clearMarks();
    return true;
}

void Region::PublishRenderData()
{
    if (!m_renderDataPrepared.load(std::memory_order_acquire) || IsLoadingMarked() || IsRenderDataLoadingMarked())
        return;
    CriticalSectionLock hold(m_lock);
    if (!m_renderDataPrepared.load(std::memory_order_acquire))
        return;
    if (m_preparedSkybox)
        m_skybox = std::move(m_preparedSkybox);
    if (Level* level = GetLevelPtr())
        level->AdoptRenderData(std::move(m_preparedTerrainData));
    m_preparedTerrainData.reset();
    m_renderDataPrepared.store(false, std::memory_order_release);
}

bool Region::LoadLevel(bool renderData, bool ignoreUniqueIds)
{
    // Held across the whole forced load: a load the thread has under way
    // finishes first.
    CriticalSectionLock hold(m_lock);
    PublishRenderData();
    if (Level const* level = GetLevelPtr()) {
        if (!renderData || level->HasLoadedRenderData())
            return true;
        m_renderDataLoadingMark.store(true, std::memory_order_release);
        Log(LOG_WARNING_HIGHLIGHT, "^gForcing load of level %s render data in main thread.", m_name.c_str());
    } else {
        m_loadingMark.store(true, std::memory_order_release);
        Log(LOG_WARNING_HIGHLIGHT, "Forcing load of level %s in main thread.", m_name.c_str());
    }
    if (!InternalLoadLevel(renderData, ignoreUniqueIds)) {
        Log(LOG_ERROR, "Internal Load Level failed on %s.", m_name.c_str());
        return false;
    }
    PostLoadLevel(false);
    return true;
}

void Region::BackgroundLoadLevel(bool renderData)
{
    // The marks first: while one is set the loading thread may be writing
    // the level.
    if (m_loadingMark.load(std::memory_order_acquire) || m_renderDataLoadingMark.load(std::memory_order_acquire))
        return;
    Level const* level = GetLevelPtr();
    if (level != nullptr &&
        (!renderData || level->HasLoadedRenderData() || m_renderDataPrepared.load(std::memory_order_acquire)))
        return;
    if (level != nullptr)
        m_renderDataLoadingMark.store(true, std::memory_order_release);
    else
        m_loadingMark.store(true, std::memory_order_release);
    Log(LOG_NORMAL,
        renderData ? "Queuing load of render data for region %s" : "Queuing load of level data for region %s",
        m_name.c_str());
    LevelLoadQueue* const queue =
        m_world != nullptr ? m_world->GetLevelLoadQueue() : Singleton<LevelLoadingThread>::Get();
    queue->QueueLevelLoad(LevelLoadRequest{this, renderData});
}

bool Region::PostLoadLevel(bool stepped)
{
    if (m_loadingMark.load(std::memory_order_acquire))
        return false;
    Level* const level = GetLevelPtr();
    if (level == nullptr)
        return false;
    PublishRenderData();
    if (level->GetPostLoadCalled())
        return true;
    if (!level->PostLoad(stepped))
        return false;
    UpdateBoundingBox();
    if (m_world == nullptr) {
        Log(LOG_ERROR, "Region::PostLoadLevel failed because of invalid world.");
        return true;
    }
    m_world->SetRegionLoaded(this, true);
    return true;
}

void Region::PostLoadEntities()
{
    if (Level* level = GetLevelPtr())
        level->PostLoadEntities();
}

void Region::UnloadLevel(bool saveState, bool clearSavedMark)
{
    CriticalSectionLock hold(m_lock);
    Level* const level = GetLevelPtr();
    if (level == nullptr)
        return;
    Log(LOG_NORMAL, "Unloading level %s", m_name.c_str());
    if (clearSavedMark) {
        m_savedStateMark.store(false, std::memory_order_release);
        m_savedState.reset();
    }
    level->UnloadEntities();
    if (saveState) {
        if (IsEditorMode()) {
            mem::vector<uint8_t> bytes;
            if (level->SaveToMemory(bytes, false) && SaveTemporaryLevelFile(bytes.data(), bytes.size())) {
                m_savedStateMark.store(true, std::memory_order_release);
            } else {
                // An earlier save must not be read back as this level.
                Log(LOG_WARNING, "Error saving temp level %s: %s", m_name.c_str(), DescribeFileError(errno));
                RemoveTemporaryLevelFile();
                m_savedStateMark.store(false, std::memory_order_release);
            }
        } else if (ShouldKeepLevelState()) {
            auto state = std::make_unique<BinaryWriter>(kSavedStateCapacity);
            if (level->SaveState(state.get())) {
                Log(LOG_NORMAL, "Saved level state %s, %u bytes", m_name.c_str(),
                    static_cast<unsigned>(state->GetLength()));
                m_savedState = std::move(state);
                m_savedStateMark.store(true, std::memory_order_release);
            } else {
                // Without the mark the next load keeps the level file's own
                // state-keeping entities instead of restoring a partial block.
                Log(LOG_WARNING, "Error saving level state %s", m_name.c_str());
                m_savedState.reset();
                m_savedStateMark.store(false, std::memory_order_release);
            }
        }
    }
    DeleteLevel();
    // The explored area outlives the level in the world's store.
    SaveFOW();
    m_skybox.reset();
    m_skyboxCreated = false;
}

void Region::DeleteLevel()
{
    CriticalSectionLock hold(m_lock);
    Level* const level = GetLevelPtr();
    if (level == nullptr)
        return;
    // Only a level the main thread has seen can be on the loaded list; the
    // loading thread never touches that list.
    bool const listed = level->GetPostLoadCalled() || IsMainThread();
    level->DestroyPhysics();
    // The navigation data leaves the manager while the level is still the
    // region's.
    level->Unload(false);
    m_level.store(nullptr, std::memory_order_release);
    delete level;
    // Built for that level; a later load builds its own.
    if (m_renderDataPrepared.exchange(false, std::memory_order_acq_rel)) {
        m_preparedTerrainData.reset();
        if (m_preparedSkybox) {
            m_preparedSkybox.reset();
            m_skyboxCreated = false;
        }
    }
    if (m_world != nullptr) {
        m_world->RemoveRegionFromPostLoadList(this);
        if (listed)
            m_world->SetRegionLoaded(this, false);
    }
}

void Region::DestroyLevelEntities()
{
    CriticalSectionLock hold(m_lock);
    if (Level* level = GetLevelPtr())
        level->DestroyAllEntities(-1);
}

void Region::WaitForLoadingToFinish() const
{
    while (IsLevelLoading())
        std::this_thread::yield();
}

bool Region::IsUpdating() const
{
    return m_lastUpdatedFrame == CurrentFrameCount();
}

void Region::Update(int elapsedMs, Frustum const* frustums, unsigned int count, bool anyView, bool nearView,
                    bool firstViewerWide, bool firstViewerExact, unsigned int)
{
    uint32_t const frame = CurrentFrameCount();
    if (m_lastUpdatedFrame == frame)
        return;
    PublishRenderData();
    if (anyView) {
        BackgroundLoadLevel(firstViewerWide);
        PreLoad(firstViewerWide, false);
        MarkAsUsedThisFrame();
    }
    if (!nearView)
        return;
    bool needsLoad;
    {
        CriticalSectionLock hold(m_lock);
        Level const* level = GetLevelPtr();
        bool const usable = m_world == nullptr || (level != nullptr && !IsLoadingMarked());
        needsLoad =
            (m_world != nullptr && !usable) ||
            (level != nullptr && (!level->GetPostLoadCalled() || (firstViewerExact && !level->HasLoadedRenderData())));
    }
    if (needsLoad)
        LoadLevel(firstViewerExact, false);
    if (IsUsableAndPostLoaded())
        GetLevelPtr()->Update(elapsedMs, frustums, count);
    m_lastUpdatedFrame = frame;
}

void Region::Update(int elapsedMs)
{
    uint32_t const frame = CurrentFrameCount();
    if (m_lastUpdatedFrame == frame)
        return;
    PublishRenderData();
    bool hasLevel;
    bool renderDataLoaded;
    {
        CriticalSectionLock hold(m_lock);
        Level const* level = GetLevelPtr();
        hasLevel = level != nullptr;
        renderDataLoaded = hasLevel && level->HasLoadedRenderData();
    }
    BackgroundLoadLevel(true);
    bool const usable = hasLevel && !IsLoadingMarked();
    if (usable)
        PreLoad(renderDataLoaded, false);
    MarkAsUsedThisFrame();
    if ((m_world != nullptr && !usable) || !IsUsableAndPostLoaded() || !renderDataLoaded)
        LoadLevel(true, false);
    if (IsUsableAndPostLoaded()) {
        Frustum const enclosing = GetEnclosingFrustum();
        GetLevelPtr()->Update(elapsedMs, &enclosing, 1);
    }
    m_lastUpdatedFrame = frame;
}

void Region::PreLoad(bool renderData, bool all)
{
    if (IsLoadingMarked())
        return;
    Level* const level = GetLevelPtr();
    if (level == nullptr)
        return;
    level->PreLoad(renderData && !IsRenderDataLoadingMarked() && level->HasLoadedRenderData(), all);
}

void Region::PreLoadFrustums(Frustum const* frustums, unsigned int count, bool all)
{
    if (IsLoadingMarked())
        return;
    if (Level* level = GetLevelPtr())
        level->PreLoadFrustums(frustums, count, all);
}

void Region::PrepareUnload(bool randomise)
{
    m_framesNotUpdated.store(randomise ? static_cast<uint32_t>(Rand() % kIdleFrames) : kIdleFrames - 1,
                             std::memory_order_relaxed);
}

uint32_t Region::GetIdleLimit() const
{
    return kIdleFrames + static_cast<uint32_t>(m_worldIndex * 7 % 23);
}

void Region::UpdateUsage(Region*)
{
    if (!IsUsableAndPostLoaded())
        return;
    uint32_t const idle = m_framesNotUpdated.fetch_add(1, std::memory_order_relaxed) + 1;
    if (idle > GetIdleLimit())
        UnloadWhenIdle();
}

void Region::UnloadWhenIdle()
{
    // Never waits: a region the loading thread holds stays for a later frame.
    if (!m_lock.TryToEnter())
        return;
    UnloadLevel(true, false);
    m_lock.Exit();
}

} // namespace GAME
