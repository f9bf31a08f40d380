#include "tests/support/SeamGuards.h"

#include "engine/Engine.h"

#include <utility>

#include <sys/stat.h>

namespace GAME::Test {

DialogAnswers::DialogAnswers(DialogCallback callback)
{
    SetDialogCallback(std::move(callback));
}

DialogAnswers::~DialogAnswers()
{
    SetDialogCallback(nullptr);
}

EngineFileSystem::EngineFileSystem(Engine& engine, FileSystem* fileSystem)
    : m_engine(engine), m_before(engine.GetFileSystem())
{
    m_engine.SetFileSystem(fileSystem);
}

EngineFileSystem::~EngineFileSystem()
{
    m_engine.SetFileSystem(m_before);
}

KeptWriteTimes::KeptWriteTimes(WriteTimeKeeping keeping, int64_t latest)
{
    InjectWriteTimeKeeping(keeping, latest);
}

KeptWriteTimes::~KeptWriteTimes()
{
    InjectWriteTimeKeeping(WriteTimeKeeping::Exact);
}

RecordedFileSteps::RecordedFileSteps(std::vector<std::string>& steps)
{
    RecordFileSteps(&steps);
}

RecordedFileSteps::~RecordedFileSteps()
{
    RecordFileSteps(nullptr);
}

FileCreationMask::FileCreationMask(mode_t mask) : m_before(umask(mask)) {}

FileCreationMask::~FileCreationMask()
{
    umask(m_before);
}

} // namespace GAME::Test
