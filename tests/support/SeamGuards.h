#pragma once

#include "platform/Dialogs.h"
#include "platform/FileIO.h"
#include "platform/FileReplacement.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace GAME {
class Engine;
class FileSystem;
} // namespace GAME

namespace GAME::Test {

// Guards for the process-wide seams a test sets: each sets its seam for the
// object's life and puts it back when the object goes away, on every way out
// of the test, a failed assertion's early return included. A seam cleared by
// a line at the end of a test stays set when an assertion returns first, and
// the tests after it in the same process then run against a callback to a
// dead local or a destroyed file system.

// For the object's life, `callback` answers the dialogs the engine shows
// (SetDialogCallback); none afterwards.
class DialogAnswers
{
public:
    explicit DialogAnswers(DialogCallback callback);
    ~DialogAnswers();
    DialogAnswers(DialogAnswers const&) = delete;
    DialogAnswers& operator=(DialogAnswers const&) = delete;
};

// For the object's life, `engine` reads and writes through `fileSystem`; the
// file system it had before afterwards. Made after the file system, so that
// it goes first.
class EngineFileSystem
{
public:
    EngineFileSystem(Engine& engine, FileSystem* fileSystem);
    ~EngineFileSystem();
    EngineFileSystem(EngineFileSystem const&) = delete;
    EngineFileSystem& operator=(EngineFileSystem const&) = delete;

private:
    Engine& m_engine;
    FileSystem* m_before;
};

// For the object's life, the write time a pair's commit sets is kept as a
// file system that keeps it as `keeping` says would keep it
// (InjectWriteTimeKeeping); exactly again afterwards.
class KeptWriteTimes
{
public:
    explicit KeptWriteTimes(WriteTimeKeeping keeping, int64_t latest = 0, size_t keptRenames = 0,
                            char const* within = nullptr);
    ~KeptWriteTimes();
    KeptWriteTimes(KeptWriteTimes const&) = delete;
    KeptWriteTimes& operator=(KeptWriteTimes const&) = delete;
};

// For the object's life, every step the file seam counts is appended to
// `steps` (RecordFileSteps); nothing is recorded afterwards.
class RecordedFileSteps
{
public:
    explicit RecordedFileSteps(std::vector<std::string>& steps);
    ~RecordedFileSteps();
    RecordedFileSteps(RecordedFileSteps const&) = delete;
    RecordedFileSteps& operator=(RecordedFileSteps const&) = delete;
};

// For the object's life, `fault` (with a count of 0) is injected right
// before the first step the file seam counts for which `at`, given each
// step's line in turn, is true (SetFileStepHook): that step fails, and with
// FileFault::KilledAtStep every later one too, as in a process killed
// there. The fault is cleared and no step is watched afterwards.
class FaultBeforeStep
{
public:
    FaultBeforeStep(FileFault fault, std::function<bool(std::string const& step)> at);
    ~FaultBeforeStep();
    FaultBeforeStep(FaultBeforeStep const&) = delete;
    FaultBeforeStep& operator=(FaultBeforeStep const&) = delete;

    // Whether the step came.
    bool Came() const { return m_came.load(); }

private:
    static void Step(char const* step, void* context);

    FileFault m_fault;
    std::function<bool(std::string const&)> m_at;
    std::atomic<bool> m_came{false};
};

// For FaultBeforeStep: every step after the first `renames` renames (the
// steps between a rename and what follows it come first).
std::function<bool(std::string const& step)> AfterRenames(size_t renames);

// For the object's life, the process makes its files and folders with
// `mask` (umask); the mask before afterwards.
class FileCreationMask
{
public:
    explicit FileCreationMask(mode_t mask);
    ~FileCreationMask();
    FileCreationMask(FileCreationMask const&) = delete;
    FileCreationMask& operator=(FileCreationMask const&) = delete;

private:
    mode_t m_before;
};

// For the object's life, the file calls act as on a system that shows no
// process's own handles (HideProcessHandles).
class HiddenProcessHandles
{
public:
    HiddenProcessHandles() { HideProcessHandles(true); }
    ~HiddenProcessHandles() { HideProcessHandles(false); }
    HiddenProcessHandles(HiddenProcessHandles const&) = delete;
    HiddenProcessHandles& operator=(HiddenProcessHandles const&) = delete;
};

} // namespace GAME::Test
