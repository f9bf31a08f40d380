// Bytes of any kind as a community language pack: it is listed (or not)
// from its "language.def", its language is loaded from the tag files the
// English archive names, and a numbered text file is read from it. The same
// bytes are also read as a block list of numbered texts.

#include "core/BinaryReader.h"
#include "resources/FileSystem.h"
#include "resources/LocalizationManager.h"
#include "resources/PortableLocalization.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TagFileWriter.h"
#include "tests/support/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // One English archive and one pack file for the process, the pack
    // rewritten for each input; the engine's log is emptied after each.
    static GAME::Test::TempDir const folder;
    static std::string const pack = folder.File("pack.zip");
    static GAME::Test::RecordingEngine engine;
    static GAME::FileSystem* const fileSystem = [] {
        std::string const archive = folder.File("Text_EN.arc");
        auto* made = new GAME::FileSystem;
        if (!GAME::Test::WriteFileContents(archive, GAME::Test::MakeSampleTextArchive().Build()) ||
            !made->AddSourceArchive(GAME::FileSystem::PARTITION_MAIN, archive.c_str(), nullptr, false))
            std::abort();
        return made;
    }();
    if (!GAME::Test::WriteFileContents(pack, std::vector<uint8_t>(data, data + size)))
        std::abort();
    engine.SetFileSystem(fileSystem);
    engine.SetExpansions(size % 2 != 0, size % 3 != 0);
    {
        GAME::LocalizationManager manager;
        manager.Load("English");
        if (manager.InitializeCommunityLanguage(pack)) {
            manager.Load(manager.GetLanguageString(GAME::Language{1}).c_str());
            static volatile size_t sink;
            for (char const* tag : {"tagWord", "tagB", "tagSecond", "tagConsole"})
                sink = sink + manager.GetText(tag).size();
        }
        GAME::PortableLocalization texts;
        texts.Read(pack, "videos/intro.ogv");
        GAME::BinaryReader reader(data, size);
        texts.Read(reader, "enUS");
    }
    engine.SetFileSystem(nullptr);
    engine.ClearMessages();
    return 0;
}
