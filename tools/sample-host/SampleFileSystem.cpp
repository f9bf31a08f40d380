#include "tools/sample-host/SampleFileSystem.h"

#include "core/AsciiCase.h"
#include "core/ObjectManager.h"
#include "core/PathUtils.h"
#include "engine/Engine.h"
#include "environment/TerrainRenderInterfaceBase.h"
#include "environment/TerrainType.h"
#include "environment/Water.h"
#include "environment/WaterRippleSet.h"
#include "environment/WaterType.h"
#include "environment/WeatherKinds.h"
#include "environment/WeatherManager.h"
#include "resources/DatabaseArchive.h"
#include "resources/File.h"
#include "resources/FileSource.h"
#include "resources/FileTime.h"
#include "resources/LoadTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <string_view>

using namespace GAME;

namespace {

// The kinds of file whose data names other files: databases and records,
// maps and levels, effects and meshes.
constexpr std::string_view kNamingKinds[] = {".arz", ".dbr", ".map", ".lvl", ".pfx", ".msh"};

// The kinds of file the engine reads with readers of its own: archives, the
// database and its records, maps, levels, worlds and sector data, shaders,
// textures and pictures, meshes, animations, effects, fonts, sounds, scripts
// and videos.
constexpr std::string_view kEngineKinds[] = {".arc", ".arz", ".dbr", ".map", ".lvl", ".wrl", ".sd",  ".ssh",
                                             ".tex", ".dds", ".tga", ".png", ".jpg", ".bmp", ".msh", ".anm",
                                             ".pfx", ".fnt", ".wav", ".ogg", ".lua", ".ogv"};

template <size_t N> bool IsOfKind(std::string_view name, std::string_view const (&kinds)[N])
{
    return std::any_of(std::begin(kinds), std::end(kinds),
                       [&](std::string_view kind) { return EndsWithIgnoringCase(name, kind); });
}

// The archive the engine lists its texts from, by the archive's name, in
// every language: English reads it, and a community pack's language
// translates the files it lists. A listing asks for no file, so no open
// misses it.
constexpr char kTextArchive[] = "Text_EN";
constexpr char kArchiveExtension[] = ".arc";

std::string ArchiveFileName(std::string const& name)
{
    return name + kArchiveExtension;
}

std::string Normalized(std::string name)
{
    NormalizeFileName(name);
    return name;
}

// Whether a record of the database names a clutter mesh, as only a terrain
// type's does: only then can a level's ground grow clutter for the clutter
// shader to draw.
bool RecordsNameClutterMesh(Engine const& engine)
{
    DatabaseArchive const* database = engine.GetDatabaseArchive();
    if (database == nullptr || !ObjectManager::HasInstantiated())
        return false;
    StringTable const& strings = database->GetStringTable();
    // Field names are strings of the table: without this one no record has
    // the field, and no record need be read.
    if (strings.IndexOf(std::string(TerrainType::kClutterMeshField)) < 0)
        return false;
    ObjectManager& objects = *ObjectManager::Get();
    // Every record's name is a string of the table.
    for (int i = 0; i < strings.GetNumStrings(); ++i) {
        char const* const name = strings.GetString(i);
        if (name == nullptr || !EndsWithIgnoringCase(name, ".dbr") || !objects.HasRecord(name))
            continue;
        LoadTable const* const table = objects.LoadTableFile(name);
        if (table != nullptr && *table->GetValue(TerrainType::kClutterMeshField, "") != '\0')
            return true;
    }
    return false;
}

// The weather shaders the data set's templates can select: each kind's with
// the template's blending, and its soft twin where the kind draws soft when
// the device allows, which the options may turn on at any time.
void AddWeatherShaders(WeatherManager const* weather, std::vector<std::string>& names)
{
    for (unsigned i = 0; weather != nullptr && i < weather->GetNumTemplates(); ++i) {
        WeatherTemplate const& weatherTemplate = weather->GetTemplate(i);
        WeatherManager::ShaderChoice choice{};
        if (!GetWeatherKindShader(weatherTemplate.type, choice))
            continue;
        for (bool const soft : {false, true}) {
            if (!soft || choice.softWhenPossible)
                names.push_back(WeatherManager::GetShaderFileName(
                    WeatherManager::GetShaderIndex(choice.shader, weatherTemplate.blending, soft)));
        }
    }
}

// Files the engine asks for by names of its own, for content a data set has:
// its texts; the canvas's drawing shaders, which the text of its fonts and
// the host's widget are drawn with; the ground's and its grass's shaders,
// asked for with a level's ground, and the clutter's where a terrain type
// grows clutter; the water's, with its water; and the weather's its
// templates select. A data set with that content needs them as if its data
// named them. The glow's are the host's to ask for (--glow). Reading every
// record is left for a run that could not use the clutter shader.
std::set<std::string> EngineContentFiles(Engine& engine, std::set<std::string> const& unusable, bool glow)
{
    std::vector<std::string> names = {ArchiveFileName(kTextArchive),
                                      "shaders/basic.ssh",
                                      "shaders/basictexture.ssh",
                                      TerrainRenderInterfaceBase::kLowQualityShader,
                                      TerrainRenderInterfaceBase::kMediumQualityShader,
                                      TerrainRenderInterfaceBase::kHighQualityShader,
                                      TerrainRenderInterfaceBase::kGrassShader,
                                      WaterType::kDefaultShaderName,
                                      WaterRippleSet::kShaderName,
                                      Water::kWavesShaderName};
    std::string const clutter = Normalized(TerrainRenderInterfaceBase::kClutterShader);
    if (unusable.count(clutter) != 0 && RecordsNameClutterMesh(engine))
        names.push_back(clutter);
    AddWeatherShaders(engine.GetWeatherManager(), names);
    if (glow) {
        names.push_back("shaders/filter.ssh");
        names.push_back("shaders/postprocessing/glow.ssh");
    }
    std::set<std::string> files;
    for (std::string const& name : names)
        files.insert(Normalized(name));
    return files;
}

// The file's bytes as they are.
std::string ReadBytes(FileSystem& fileSystem, std::string const& name)
{
    File* file = fileSystem.OpenFile(name.c_str(), FILE_MODE_READ);
    if (file == nullptr)
        return {};
    std::string bytes;
    uint32_t const length = file->GetLength();
    if (auto const* data = static_cast<char const*>(length > 0 ? file->Lock(0, length) : nullptr)) {
        bytes.assign(data, length);
        file->Unlock();
    }
    fileSystem.CloseFile(file);
    return bytes;
}

// A byte that a file name in data may hold, once normalised.
bool IsNameByte(char c)
{
    auto const byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '_' || byte == '-' || byte == '.' ||
           byte == '/' || byte >= 0x80;
}

// Whether the name of `length` bytes found at `at` of the normalised `text`
// stands whole there: stored after its own length (the little-endian 32-bit
// count every binary kind writes before a string), or between bytes no name
// holds (a text record's separators, the ends of the file). A longer name
// holding it ("old/shaders/x.ssh", "shaders/x.ssh.bak") names another file.
bool IsWholeName(std::string_view raw, std::string_view text, size_t at, size_t length)
{
    if (at >= 4) {
        uint32_t stored = 0;
        for (size_t i = 0; i < 4; ++i)
            stored |= static_cast<uint32_t>(static_cast<unsigned char>(raw[at - 4 + i])) << (8 * i);
        if (stored == length)
            return true;
    }
    bool const startsAlone = at == 0 || !IsNameByte(text[at - 1]);
    bool const endsAlone = at + length == text.size() || !IsNameByte(text[at + length]);
    return startsAlone && endsAlone;
}

bool NamesWhole(std::string_view raw, std::string_view text, std::string_view name)
{
    for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        if (IsWholeName(raw, text, at, name.size()))
            return true;
    }
    return false;
}

// Removes from `names` those that a file of the data set's own data holds.
void RemoveNamedByData(FileSystem& fileSystem, std::set<std::string>& names)
{
    std::vector<std::string> files;
    fileSystem.GetFileList(files);
    for (std::string const& file : files) {
        if (!IsOfKind(file, kNamingKinds) || names.empty())
            continue;
        std::string const raw = ReadBytes(fileSystem, file);
        std::string const text = Normalized(raw);
        std::erase_if(names, [&](std::string const& name) { return NamesWhole(raw, text, name); });
    }
}

} // namespace

File* SampleFileSystem::OpenFileWithCheck(char const* path, char const* check, FileMode mode)
{
    WaitIfHeld(path);
    File* const file = FileSystem::OpenFileWithCheck(path, check, mode);
    if (file == nullptr && mode == FILE_MODE_READ && errno == ENOENT)
        NoteMissing(path);
    return file;
}

FileStream* SampleFileSystem::OpenFileStream(char const* path)
{
    FileStream* const stream = FileSystem::OpenFileStream(path);
    if (stream == nullptr)
        NoteMissing(path);
    return stream;
}

void SampleFileSystem::HoldNextOpen(std::string const& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_held = Normalized(name);
    m_holdReached = false;
}

bool SampleFileSystem::WaitForHeldOpen(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_holdChanged.wait_for(guard, limit, [this] { return m_holdReached; });
}

void SampleFileSystem::ReleaseHeldOpen()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_held.clear();
    }
    m_holdChanged.notify_all();
}

void SampleFileSystem::WaitIfHeld(char const* path)
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_held.empty() || m_holdReached || path == nullptr || Normalized(path) != m_held)
        return;
    m_holdReached = true;
    m_holdChanged.notify_all();
    m_holdChanged.wait(guard, [this] { return m_held.empty(); });
}

std::vector<std::string> SampleFileSystem::GetMissingFiles()
{
    std::vector<std::string> missing;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        missing.assign(m_missing.begin(), m_missing.end());
    }
    if (IsArchiveMissing(kTextArchive))
        missing.push_back(ArchiveFileName(kTextArchive));
    return missing;
}

// An archive file that is there and was refused is the host's to name
// (FindRefusedArchives), not a missing one.
bool SampleFileSystem::IsArchiveMissing(std::string const& name)
{
    for (int partition = 0; partition < kNumPartitions; ++partition) {
        for (FileSource const* source : GetSources(partition)) {
            if (EqualsIgnoringCase(source->GetName(), name))
                return false;
        }
    }
    FileTime time{};
    return !GetFileTime(ArchiveFileName(name).c_str(), time);
}

void SampleFileSystem::NoteMissing(char const* path)
{
    // A request with no name asks for no file.
    if (path == nullptr || *path == '\0')
        return;
    // The caller reads why the open failed.
    int const error = errno;
    std::string name(path);
    NormalizeFileName(name);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_missing.insert(std::move(name));
    }
    errno = error;
}

UnusableFilesByUse SortUnusableFiles(Engine& engine, std::vector<UnusableFile> const& files,
                                     std::vector<std::string> const& hostFiles, bool glow)
{
    std::set<std::string> unusable;
    for (UnusableFile const& file : files)
        unusable.insert(Normalized(file.name));
    std::set<std::string> content = EngineContentFiles(engine, unusable, glow);
    for (std::string const& name : hostFiles)
        content.insert(Normalized(name));
    std::set<std::string> unnamed;
    for (std::string const& name : unusable) {
        if (content.count(name) == 0)
            unnamed.insert(name);
    }
    if (FileSystem* const fileSystem = engine.GetFileSystem())
        RemoveNamedByData(*fileSystem, unnamed);
    UnusableFilesByUse sorted;
    for (UnusableFile const& file : files)
        (unnamed.count(Normalized(file.name)) != 0 ? sorted.unused : sorted.needed).push_back(file);
    return sorted;
}

bool IsEngineFileKind(std::string_view name)
{
    return IsOfKind(name, kEngineKinds);
}
