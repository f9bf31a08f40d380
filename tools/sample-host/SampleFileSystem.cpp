#include "tools/sample-host/SampleFileSystem.h"

#include "core/AsciiCase.h"
#include "core/PathUtils.h"
#include "environment/TerrainRenderInterfaceBase.h"
#include "environment/Water.h"
#include "environment/WaterRippleSet.h"
#include "environment/WaterType.h"
#include "environment/WeatherManager.h"
#include "resources/File.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

using namespace GAME;

namespace {

// The kinds of file whose data names other files: databases and records,
// maps and levels, effects and meshes.
constexpr std::string_view kNamingKinds[] = {".arz", ".dbr", ".map", ".lvl", ".pfx", ".msh"};

// Files the engine asks for by names of its own, for content a data set has:
// the canvas's drawing shaders, which the text of its fonts and the host's
// widget are drawn with; the ground's and its grass's shaders, asked for with
// a level's ground; the water's, with its water; and the weather's, with its
// weather records. A data set with that content needs them as if its data
// named them. The glow's are the host's to ask for (--glow).
std::set<std::string> EngineContentFiles(bool glow)
{
    std::vector<std::string> names = {"shaders/basic.ssh",
                                      "shaders/basictexture.ssh",
                                      TerrainRenderInterfaceBase::kLowQualityShader,
                                      TerrainRenderInterfaceBase::kMediumQualityShader,
                                      TerrainRenderInterfaceBase::kHighQualityShader,
                                      TerrainRenderInterfaceBase::kGrassShader,
                                      TerrainRenderInterfaceBase::kClutterShader,
                                      WaterType::kDefaultShaderName,
                                      WaterRippleSet::kShaderName,
                                      Water::kWavesShaderName};
    for (unsigned i = 0; i < WeatherManager::kShaderCount; ++i)
        names.push_back(WeatherManager::GetShaderFileName(i));
    if (glow) {
        names.push_back("shaders/filter.ssh");
        names.push_back("shaders/postprocessing/glow.ssh");
    }
    std::set<std::string> files;
    for (std::string& name : names) {
        NormalizeFileName(name);
        files.insert(name);
    }
    return files;
}

// The file's bytes as names are compared: lower case, with '/' between
// folders.
std::string ReadForNames(FileSystem& fileSystem, std::string const& name)
{
    File* file = fileSystem.OpenFile(name.c_str(), FILE_MODE_READ);
    if (file == nullptr)
        return {};
    std::string text;
    uint32_t const length = file->GetLength();
    if (auto const* bytes = static_cast<char const*>(length > 0 ? file->Lock(0, length) : nullptr)) {
        text.assign(bytes, length);
        file->Unlock();
    }
    fileSystem.CloseFile(file);
    for (char& c : text)
        c = c == '\\' ? '/' : ToLowerAscii(c);
    return text;
}

// Removes from `names` those that a file of the data set's own data holds.
void RemoveNamedByData(FileSystem& fileSystem, std::set<std::string>& names)
{
    std::vector<std::string> files;
    fileSystem.GetFileList(files);
    for (std::string const& file : files) {
        bool const naming = std::any_of(std::begin(kNamingKinds), std::end(kNamingKinds),
                                        [&](std::string_view kind) { return EndsWithIgnoringCase(file, kind); });
        if (!naming || names.empty())
            continue;
        std::string const text = ReadForNames(fileSystem, file);
        std::erase_if(names, [&](std::string const& name) { return text.find(name) != std::string::npos; });
    }
}

} // namespace

File* SampleFileSystem::OpenFileWithCheck(char const* path, char const* check, FileMode mode)
{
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

std::vector<std::string> SampleFileSystem::GetMissingFiles() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return std::vector<std::string>(m_missing.begin(), m_missing.end());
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

MissingFiles SortMissingFiles(FileSystem& fileSystem, std::vector<std::string> const& missing, bool glow)
{
    std::set<std::string> const content = EngineContentFiles(glow);
    std::set<std::string> unnamed;
    for (std::string const& name : missing) {
        if (content.count(name) == 0)
            unnamed.insert(name);
    }
    RemoveNamedByData(fileSystem, unnamed);
    MissingFiles sorted;
    for (std::string const& name : missing)
        (unnamed.count(name) != 0 ? sorted.optional : sorted.needed).push_back(name);
    return sorted;
}
