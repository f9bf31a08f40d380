/*
 * Sets process-wide hooks and settings in constructors and undoes them in destructors. The
 * engine's file system and the umask go back to the value found; the other guards here pass null
 * or a fixed default on the way out, so an inner guard of the same kind also ends the outer one's
 * effect. The fault guard joins the step hook to fault injection: the hook asks its predicate,
 * which decides when the fault is armed.
 */
#include "tests/support/SeamGuards.h"

#include "engine/Engine.h"

#include <memory>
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

KeptWriteTimes::KeptWriteTimes(WriteTimeKeeping keeping, int64_t latest, size_t keptRenames, char const* within)
{
    InjectWriteTimeKeeping(keeping, latest, keptRenames, within);
}

KeptWriteTimes::~KeptWriteTimes()
{
    InjectWriteTimeKeeping(WriteTimeKeeping::Exact);
}

FaultBeforeStep::FaultBeforeStep(FileFault fault, std::function<bool(std::string const& step)> at)
    : m_fault(fault), m_at(std::move(at))
{
    SetFileStepHook(&Step, this);
}

FaultBeforeStep::~FaultBeforeStep()
{
    // Unhooked before the fault is cleared, or a step between the two calls could arm it again.
    SetFileStepHook(nullptr, nullptr);
    InjectFileFault(FileFault::None);
}

void FaultBeforeStep::Step(char const* step, void* context)
{
    auto* const self = static_cast<FaultBeforeStep*>(context);
    // The hook runs before the seam looks at its fault: injected now, it
    // hits this very step.
    if (!self->m_came.load() && self->m_at(step)) {
        self->m_came.store(true);
        InjectFileFault(self->m_fault, 0);
    }
}

std::function<bool(std::string const& step)> AfterRenames(size_t renames)
{
    // Shared by copies of the function, so they count together. With `renames` 1 the first rename
    // answers false, and what follows it true.
    auto const seen = std::make_shared<size_t>(0);
    return [=](std::string const& step) {
        if (*seen == renames)
            return true;
        if (step.compare(0, 7, "rename ") == 0)
            ++*seen;
        return false;
    };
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
