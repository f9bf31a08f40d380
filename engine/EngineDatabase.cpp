/*
 * Builds the engine's record database by layering archive files in a fixed order, and rebuilds it
 * when a custom map or mod comes or goes. LoadMainDatabase starts an empty DatabaseArchive, and
 * LoadDatabase adds one file to it; the mod, survival and additional-folder loads go through that
 * same step, so the archive must exist before they run. m_customDatabase records that
 * LoadCustomMapDatabase has run, which tells CleanseDatabase whether a rebuild is due.
 */
#include "engine/Engine.h"

#include "core/AsciiCase.h"
#include "core/ObjectManager.h"
#include "core/PathUtils.h"
#include "platform/FolderListing.h"
#include "resources/DatabaseArchive.h"
#include "resources/FileSystem.h"
#include "resources/LocalizationManager.h"
#include "resources/MemoryMappedFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace GAME {
namespace {

// These paths begin with a slash because they are appended directly to m_baseUserPath.
char const kMainDatabase[] = "/database/database.arz";
char const kExpansion1Database[] = "/mvx1/database/mvx1.arz";
char const kExpansion2Database[] = "/mvx2/database/mvx2.arz";
char const kModDatabase[] = "/mods/database.arz";
char const kSurvival1Database[] = "/survivalmode1/database/survivalmode1.arz";
char const kSurvival2Database[] = "/survivalmode2/database/survivalmode2.arz";
char const kSurvivalModName[] = "survivalmode";

// A file that exists and is not a folder.
bool IsExistingFile(std::string const& path)
{
    // The error_code overload does not throw, so a path that cannot be examined answers false just
    // as a missing one does.
    std::error_code error;
    std::filesystem::file_status const status = std::filesystem::status(ToNativePath(path), error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// Absolute on this platform (from the root) or in the drive-letter form.
bool IsAbsoluteFolder(std::string const& path)
{
    // "/data/Database" and "C:/data/Database" count as absolute, "data/Database" does not. The
    // size test keeps path[1] in range for short names.
    return (!path.empty() && IsPathSeparator(path.front())) || (path.size() >= 2 && path[1] == ':');
}

// The ".arz" files of a folder (the ending in any case), sorted by name so
// that the order of overrides does not depend on the disk.
std::vector<std::string> FindDatabaseFiles(std::string const& folder)
{
    // Listed only where the walk of the way to it goes.
    return ListFilesOnTheWay(ToNativePath(folder).c_str(), ".arz");
}

// A mod name becomes a folder name under "mods/": it must stay one.
bool IsPlainModName(std::string const& modName)
{
    // Refuses "", "a/b", "a\b" and "..", and also a harmless-looking "a..b", since two dots
    // anywhere are enough.
    return !modName.empty() && modName.find_first_of("/\\") == std::string::npos &&
           modName.find("..") == std::string::npos;
}

// Asks HasInstantiated first so that clearing does not create an object manager just to empty it.
void ClearRecordCache()
{
    // Tables of the old database must not outlive it.
    if (ObjectManager::HasInstantiated())
        ObjectManager::Get()->ClearRecordData();
}

} // namespace

bool Engine::LoadMainDatabase()
{
    // The order matters: cached tables go first, then the raw pointer is nulled before the owner
    // frees the archive, so m_databaseArchive does not point at a destroyed object in between.
    ClearRecordCache();
    m_databaseArchive = nullptr;
    m_loadedDatabase.reset();
    m_loadedDatabase = std::make_unique<DatabaseArchive>();
    m_databaseArchive = m_loadedDatabase.get();

    // The &= does not short-circuit, so later files are still loaded after a failure. With the
    // main file loaded, expansion 1 missing and expansion 2 present, the result is false but
    // expansion 2's records are in.
    bool loaded = LoadDatabase(m_baseUserPath + kMainDatabase);
    if (m_expansion1)
        loaded &= LoadDatabase(m_baseUserPath + kExpansion1Database);
    if (m_expansion2)
        loaded &= LoadDatabase(m_baseUserPath + kExpansion2Database);
    if (m_modActive)
        loaded &= LoadDatabase(m_baseUserPath + kModDatabase);

    // Taken after the files above are in. Archives that LoadDatabase adds later do not refresh
    // this value.
    m_databaseChecksum = m_databaseArchive->GetChecksum(1);
    m_mainDatabaseLoaded = loaded;
    return loaded;
}

// Adds one file to the current archive and fails without one. The mapping ends as soon as Load
// returns, so Load must take what it needs from the view before then.
bool Engine::LoadDatabase(std::string const& path)
{
    MemoryMappedFile file;
    bool loaded = false;
    if (m_databaseArchive != nullptr && file.Open(ToNativePath(path).c_str())) {
        void const* view = file.MapView(0, 0);
        if (view != nullptr) {
            loaded = m_databaseArchive->Load(view, file.GetLength());
            file.UnmapView(view, 0);
        }
        file.Close();
    }
    // A file the database refuses is as good as a missing one.
    if (!loaded) {
        Log(LOG_WARNING, "Unable to open database archive: %s", path.c_str());
        return false;
    }
    Log(LOG_NORMAL, "Loaded database archive: %s", path.c_str());
    return true;
}

// Starts again from the main database, so an earlier map's records do not linger. Only the map's
// own file decides the answer, and the flag is set even when that file fails, so CleanseDatabase
// will still rebuild.
bool Engine::LoadCustomMapDatabase(std::string const& path)
{
    ClearRecordCache();
    LoadMainDatabase();
    bool const loaded = LoadDatabase(path);
    m_customDatabase = true;
    return loaded;
}

// Resource sources and mod strings are left alone here; RemoveModDirectory handles the sources.
void Engine::CleanseDatabase()
{
    if (!m_customDatabase)
        return;
    LoadMainDatabase();
    m_customDatabase = false;
}

bool Engine::LoadSurvival1Database()
{
    return LoadDatabase(m_baseUserPath + kSurvival1Database);
}

bool Engine::LoadSurvival2Database()
{
    return LoadDatabase(m_baseUserPath + kSurvival2Database);
}

// Each folder must end in a separator, because "Database" is appended directly: "dlc/" becomes
// "./dlc/Database/". A failed file is only logged and the rest go on. The next LoadMainDatabase
// drops these layers again.
void Engine::LoadAdditionalDatabases(std::vector<std::string> const& folders)
{
    if (folders.empty())
        return;
    for (std::string const& folder : folders) {
        std::string databaseFolder = folder + "Database";
        if (!IsAbsoluteFolder(databaseFolder))
            databaseFolder = "./" + databaseFolder;
        databaseFolder += "/";
        for (std::string const& name : FindDatabaseFiles(databaseFolder))
            LoadDatabase(databaseFolder + name);
    }
    ReloadModStrings();
}

// With baseFolder "/g/" and modName "arena" the database is "/g/mods/arena/database/arena.arz", so
// baseFolder must end in a separator. The name is checked before anything is changed, so a refused
// one leaves the current mod in place.
bool Engine::InitializeMod(std::string const& modName, std::string const& baseFolder)
{
    if (!IsPlainModName(modName)) {
        Log(LOG_WARNING, "Refused mod name: %s", modName.c_str());
        return false;
    }
    std::string const modFolder = baseFolder + "mods/" + modName;
    std::string const resourcesFolder = modFolder + "/resources";
    std::string const databaseFolder = modFolder + "/database";
    bool const survivalMode = modName == kSurvivalModName;

    if (m_fileSystem != nullptr) {
        // The previous mod's sources leave first, so that files of two mods do not mix in the
        // partition.
        m_fileSystem->RemoveSourcesFromPartition(FileSystem::PARTITION_MOD);
        auto addResources = [this](std::string const& folder) {
            m_fileSystem->AddSource(FileSystem::PARTITION_MOD, folder.c_str(), nullptr, true, true, false);
        };
        if (survivalMode && m_expansion2)
            addResources(baseFolder + "survivalmode2/resources");
        if (survivalMode && m_expansion1)
            addResources(baseFolder + "survivalmode1/resources");
        addResources(resourcesFolder);
    }

    // Must come before the survival files: it rebuilds the archive and would discard layers added
    // earlier.
    bool loaded = LoadCustomMapDatabase(databaseFolder + "/" + modName + ".arz");
    if (survivalMode && m_expansion1)
        loaded &= LoadSurvival1Database();
    if (survivalMode && m_expansion2)
        loaded &= LoadSurvival2Database();
    ReloadModStrings();
    return loaded;
}

void Engine::RemoveModDirectory()
{
    if (m_fileSystem != nullptr)
        m_fileSystem->RemoveSourcesFromPartition(FileSystem::PARTITION_MOD);
}

bool Engine::UserFileExists(std::string const& path) const
{
    return IsExistingFile(m_baseUserPath + path);
}

bool Engine::Expansion1FilesExist() const
{
    return UserFileExists(kExpansion1Database);
}

bool Engine::Expansion2FilesExist() const
{
    return UserFileExists(kExpansion2Database);
}

// Looks under the base data path from the options, whereas the expansion checks look under
// m_baseUserPath.
bool Engine::SurvivalFilesExist()
{
    std::string basePath;
    GetBaseDataPathFromOptions(basePath, false);
    return IsExistingFile(basePath + "mods/survivalmode/database/survivalmode.arz");
}

void Engine::ReloadModStrings()
{
    LocalizationManager::Instance().LoadModStrings();
}

} // namespace GAME
