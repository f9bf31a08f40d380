#include "core/Event.h"
#include "core/Thread.h"
#include "engine/VideoKit.h"
#include "platform/ThreadControl.h"
#include "resources/FileSourceDirectory.h"
#include "resources/FileStream.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"
#include "tests/support/Threads.h"
#include "tests/support/TimeOut.h"
#include "tests/support/VideoClipWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace GAME {
namespace {

// Holds the library's thread of one name at its start (the start hook of
// core/Thread.h) until the test has looked at it. Made before the owner of
// the thread and gone after it, so that the owner has joined its thread by
// then.
class StartedThreadCatcher
{
public:
    explicit StartedThreadCatcher(char const* name) : m_name(name) { SetThreadStartHook(&Hold, this); }
    ~StartedThreadCatcher()
    {
        SetThreadStartHook(nullptr, nullptr);
        m_release.SetSignaled();
    }
    StartedThreadCatcher(StartedThreadCatcher const&) = delete;
    StartedThreadCatcher& operator=(StartedThreadCatcher const&) = delete;

    // Whether the thread came to its start, waited for at most kWaitLimit.
    bool WaitForThread()
    {
        auto const limit = std::chrono::duration_cast<std::chrono::milliseconds>(GAME::Test::kWaitLimit);
        return m_arrived.Wait(static_cast<unsigned>(limit.count()));
    }
    void Release() { m_release.SetSignaled(); }

private:
    static void Hold(char const* name, void* context)
    {
        auto* const catcher = static_cast<StartedThreadCatcher*>(context);
        if (catcher->m_name != name)
            return;
        catcher->m_arrived.SetSignaled();
        catcher->m_release.Wait(Event::kInfinite);
    }

    std::string m_name;
    Event m_arrived;
    Event m_release;
};

// Whether the held thread of that name may run on `wanted`, as the thread
// list has it, saying on standard error what it found; then lets it go.
bool RunsOn(StartedThreadCatcher& catcher, char const* name, ProcessorSet const& wanted)
{
    if (!catcher.WaitForThread()) {
        std::fprintf(stderr, "%s: no thread of that name started through Thread\n", name);
        return false;
    }
    ProcessorSet const processors = GAME::Test::ProcessorsOfThreadNamed(name);
    catcher.Release();
    std::fprintf(stderr, "%s on %s (wanted %s)\n", name, GAME::Test::DescribeProcessors(processors).c_str(),
                 GAME::Test::DescribeProcessors(wanted).c_str());
    return processors == wanted;
}

// A streamed folder file's read: its reader thread, held at its start.
bool StreamedReadRunsOn(ProcessorSet const& wanted)
{
    GAME::Test::TempDir dir;
    StartedThreadCatcher catcher("FileStreamRead");
    std::filesystem::create_directories(dir.File("root"));
    FileSourceDirectory source;
    if (!GAME::Test::WriteFileContents(dir.File("root/read.bin"), "streamed bytes") ||
        !source.Attach(dir.File("root").c_str()))
        return false;
    FileStream* stream = source.OpenFileStream("read.bin");
    bool const kept = stream != nullptr && stream->Read(stream->GetFileSize()) == FileStream::READ_STARTED &&
                      RunsOn(catcher, "FileStreamRead", wanted);
    catcher.Release();
    if (stream != nullptr)
        source.CloseFileStream(stream);
    return kept;
}

// A video clip's decoder thread, held at its start.
bool VideoDecoderRunsOn(ProcessorSet const& wanted)
{
    StartedThreadCatcher catcher("VideoDecoder");
    std::unique_ptr<TheoraVideoClip> clip = OpenOggVideoClip(GAME::Test::WriteVideoClip(), 2, nullptr);
    bool const kept = clip != nullptr && RunsOn(catcher, "VideoDecoder", wanted);
    catcher.Release();
    clip.reset();
    return kept;
}

// In a process given `given`, its main thread bound as start-up binds it:
// ends the process with how many of the threads did not keep `given`.
[[noreturn]] void CheckOwnedThreadsOnGivenProcessors(ProcessorSet const& given)
{
    if (!SetCurrentThreadProcessors(given) || !GAME::Test::BindToOneProcessorAsTheEngineDoes()) {
        std::fprintf(stderr, "the processors could not be given\n");
        std::_Exit(2);
    }
    int const wrong = int(!StreamedReadRunsOn(given)) + int(!VideoDecoderRunsOn(given));
    std::fprintf(stderr, "%d of the threads on other processors\n", wrong);
    std::_Exit(wrong);
}

// Threads an owner starts after start-up has bound the main thread to one
// processor keep every processor of the process, as threads of Thread do:
// the reader of a streamed folder file and a video clip's decoder, each
// under a name of its own. In a process of its own given two processors
// before anything of the library ran, as taskset would give them.
TEST(OwnedThreads, KeepTheProcessorsOfTheProcessAfterStartUpsBinding)
{
    ProcessorSet const given = LowestProcessors(GetCurrentThreadProcessors(), 2);
    if (given.count() < 2)
        GTEST_SKIP() << "the tests may run on one processor: every thread has the main thread's";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CheckOwnedThreadsOnGivenProcessors(given), testing::ExitedWithCode(0),
                "0 of the threads on other processors");
}

} // namespace
} // namespace GAME
