#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/types.h>

namespace GAME::Test {

// Second processes for the tests whose fault needs two (a save killed at a
// random moment, a lock held elsewhere, another account): a fork of the
// test's process that dies with it, with a pipe from the child back to the
// test; and stand-ins for another account where no child can become one.

// Forks. In the child (0 returned) `pipeEnd` is the pipe's writing end and
// the child is killed when the test's process ends; in the test (the child's
// pid returned) it is the reading end. -1, and no pipe, when either fails.
pid_t ForkWithPipe(int& pipeEnd);

// Waits for `size` bytes from the pipe, bounded by kWaitLimit; false when
// they do not all come.
bool ReadFromPipe(int pipe, void* bytes, size_t size);
inline bool ReadByte(int pipe)
{
    char byte = 0;
    return ReadFromPipe(pipe, &byte, 1);
}

// An account no file of the tests belongs to, for a child that stands for
// another user of the machine ("nobody" on most systems).
inline constexpr uid_t kOtherAccount = 65534;

// Whether a child can become kOtherAccount: only a process running as root
// can. When not, the reason, for the test to skip with.
bool CanBecomeOtherAccount(char const*& reason);

// Whether a child that becomes kOtherAccount may make entries in `folder`:
// it reaches it through every folder above and may write it. When not, the
// reason, for a test to skip the rows that need it with.
bool OtherAccountMayWriteIn(std::string const& folder, char const*& reason);

// Accounts no file of the tests belongs to, for StandInAccounts.
inline constexpr uid_t kStandInAccount = 65533;
inline constexpr uid_t kStandInFolderOwner = 65532;

// For the object's life, the rules of a folder every account may write take
// `account` for this process's account and `folderOwner` for the owner of
// every such folder (SetFileAccounts; kRealFileAccount keeps the real one):
// with the stand-ins, what the test itself makes there counts as another
// account's, so that those rules are checked without root.
class StandInAccounts
{
public:
    // With `within`, only at and below that folder, or at that one entry
    // (SetFileAccounts).
    explicit StandInAccounts(int64_t account = kStandInAccount, int64_t folderOwner = kStandInFolderOwner,
                             char const* within = nullptr);
    ~StandInAccounts();
    StandInAccounts(StandInAccounts const&) = delete;
    StandInAccounts& operator=(StandInAccounts const&) = delete;
};

// In a child of ForkWithPipe: becomes kOtherAccount (its user, its group and
// no other group) for good, still dying with the test's process; false when
// the system refuses.
bool BecomeOtherAccount();
// As BecomeOtherAccount, for any account (its group being the number of the
// account).
bool BecomeAccount(uid_t account);

// Runs `work` in a child of ForkWithPipe that first becomes kOtherAccount,
// and waits for it; whether it became that account and `work` returned
// true. `work` runs in a forked copy of a process that may have threads:
// system calls only.
bool RunAsOtherAccount(std::function<bool()> const& work);
// As RunAsOtherAccount, for any account.
bool RunAsAccount(uid_t account, std::function<bool()> const& work);

// For a forked child: makes the file `path`, which must not be there, with
// `bytes`, through system calls only; whether it did.
bool MakeNewFile(std::string const& path, std::string const& bytes);

// A child of the test, killed and waited for when the object goes, however
// the test left.
class ChildProcess
{
public:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    ~ChildProcess();
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;

    // Waits for the child to end: its exit code, -1 when it was killed or
    // was never there. Bounded by what the child does.
    int Wait();
    // Kills the child and waits for it.
    void Kill();

private:
    pid_t m_pid;
};

} // namespace GAME::Test
