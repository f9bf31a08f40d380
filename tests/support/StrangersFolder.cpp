#include "tests/support/StrangersFolder.h"

#include "tests/support/FileContents.h"

#include "platform/FileIO.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME::Test {
namespace {

char const kPlayersBytes[] = "the player's own";

} // namespace

StrangersFolder::StrangersFolder(std::string const& testFolder, bool strangers)
    : m_folder(testFolder + "/shared"), m_players(testFolder + "/players.sav"), m_playersFolder(testFolder + "/players")
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directory(m_folder, error);
    fs::permissions(m_folder, fs::perms::all | fs::perms::sticky_bit, error);
    fs::create_directory(m_playersFolder, error);
    WriteFileContents(m_players, kPlayersBytes);
    m_accounts = std::make_unique<StandInAccounts>(strangers ? kStandInAccount : kRealFileAccount, kStandInFolderOwner,
                                                   m_folder.c_str());
}

StrangersFolder::~StrangersFolder()
{
    m_accounts.reset();
    if (m_pipe >= 0)
        close(m_pipe);
}

bool StrangersFolder::LinkToPlayersFile(std::string const& name) const
{
    return symlink(m_players.c_str(), name.c_str()) == 0;
}

bool StrangersFolder::LinkToPlayersFolder(std::string const& name) const
{
    return symlink(m_playersFolder.c_str(), name.c_str()) == 0;
}

bool StrangersFolder::MakePipe(std::string const& name)
{
    if (mkfifo(name.c_str(), 0666) != 0 || chmod(name.c_str(), 0666) != 0)
        return false;
    if (m_pipe >= 0)
        close(m_pipe);
    m_pipe = open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return m_pipe >= 0;
}

bool StrangersFolder::PipeGotBytes() const
{
    char byte = 0;
    return m_pipe >= 0 && read(m_pipe, &byte, 1) > 0;
}

bool StrangersFolder::PlayersFilesAreAsTheyWere() const
{
    std::error_code error;
    return ReadFileContents(m_players) == std::string(kPlayersBytes) &&
           std::filesystem::is_empty(m_playersFolder, error) && !error;
}

PlantedAtFirstStep::PlantedAtFirstStep(std::function<bool()> plant) : m_plant(std::move(plant))
{
    SetFileStepHook(&Step, this);
}

PlantedAtFirstStep::~PlantedAtFirstStep()
{
    SetFileStepHook(nullptr, nullptr);
}

void PlantedAtFirstStep::Step(char const*, void* context)
{
    auto* const self = static_cast<PlantedAtFirstStep*>(context);
    int const saved = errno;
    if (!self->m_came.exchange(true))
        self->m_planted.store(self->m_plant());
    errno = saved;
}

} // namespace GAME::Test
