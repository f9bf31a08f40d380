#pragma once

#include "platform/Dialogs.h"
#include "platform/FileIO.h"
#include "platform/FileReplacement.h"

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
    explicit KeptWriteTimes(WriteTimeKeeping keeping, int64_t latest = 0);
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
