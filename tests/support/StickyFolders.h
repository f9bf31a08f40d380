#pragma once

#include "tests/support/SeamGuards.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace GAME::Test {

// For rows in folders with the sticky bit that every account may write,
// made in the test's folder: files made with the usual umask and the test's
// folder searchable by every account, so that the other accounts reach the
// rows' folders; the umask as it was afterwards.
class StickyFolderRows
{
public:
    explicit StickyFolderRows(std::filesystem::path const& testFolder);
    StickyFolderRows(StickyFolderRows const&) = delete;
    StickyFolderRows& operator=(StickyFolderRows const&) = delete;

    // Makes a row's folder, with the sticky bit, that every account may
    // write.
    static bool MakeFolder(std::string const& folder);

private:
    FileCreationMask const m_mask;
};

// Who plays the rows of such folders. Root runs the test: it is the player in
// its own folder; in root's folder the player is another account, and a
// third makes what the rows say.
struct Accounts
{
    char const* what;
    uid_t player;
    uid_t stranger;
};
std::vector<Accounts> StickyFolderAccounts();

// Runs `work` as `account`: in the test's process where that is its own, else
// in a child that becomes it; whether it returned true.
bool RunAs(uid_t account, std::function<bool()> const& work);

} // namespace GAME::Test
