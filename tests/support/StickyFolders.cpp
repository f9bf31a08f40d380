/*
 * Prepares sticky folders for rows that act as several accounts, and runs each row's work as the
 * account it names. A StickyFolderRows has to live while the files are made, since it holds the
 * umask.
 */
#include "tests/support/StickyFolders.h"

#include "tests/support/ChildProcess.h"

#include <sys/stat.h>
#include <unistd.h>

namespace GAME::Test {

StickyFolderRows::StickyFolderRows(std::filesystem::path const& testFolder) : m_mask(022)
{
    std::filesystem::permissions(testFolder, std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
}

bool StickyFolderRows::MakeFolder(std::string const& folder)
{
    if (!std::filesystem::create_directory(folder))
        return false;
    // Set apart from the creation, since the umask of 022 takes group and other write away from a
    // new folder.
    std::filesystem::permissions(folder, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    return true;
}

std::vector<Accounts> StickyFolderAccounts()
{
    return {
        {"a folder of the player's", geteuid(), kOtherAccount},
        {"root's folder, the player not root", kOtherAccount, kOtherAccount - 1},
    };
}

bool RunAs(uid_t account, std::function<bool()> const& work)
{
    return account == geteuid() ? work() : RunAsAccount(account, work);
}

} // namespace GAME::Test
