/*
 * Runs work in forked children and brings the answer back as bytes over a pipe. RunAsAccount shows
 * the whole path: the child changes its account, does the work and writes one byte, while the
 * parent reads that byte under a time limit, closes its end and reaps the child. Whoever calls
 * ForkWithPipe has to close the pipe end it hands out.
 */
#include "tests/support/ChildProcess.h"

#include "platform/FileIO.h"
#include "tests/support/TimeOut.h"

#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace GAME::Test {

pid_t ForkWithPipe(int& pipeEnd)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    pid_t const child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return -1;
    }
    if (child == 0) {
        // Nothing of the test runs here but what the child is for; it never
        // outlives the test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ends[0]);
        pipeEnd = ends[1];
        return 0;
    }
    // The test must drop its copy of the writing end: while one is open, a child that dies without
    // writing causes no end of file, and the reader would sit out its full time limit.
    close(ends[1]);
    pipeEnd = ends[0];
    return child;
}

bool CanBecomeOtherAccount(char const*& reason)
{
    if (geteuid() == 0)
        return true;
    reason = "only a test run as root can run a process as another account";
    return false;
}

bool OtherAccountMayWriteIn(std::string const& folder, char const*& reason)
{
    if (!CanBecomeOtherAccount(reason))
        return false;
    // access() checks the real user and group, which BecomeAccount has changed in the child. X_OK
    // is there because making an entry needs search permission on the folder as well as write
    // permission.
    if (RunAsOtherAccount([&] { return access(folder.c_str(), W_OK | X_OK) == 0; }))
        return true;
    reason = "another account cannot reach and write the test's folder here";
    return false;
}

StandInAccounts::StandInAccounts(int64_t account, int64_t folderOwner, char const* within)
{
    SetFileAccounts(account, folderOwner, within);
}

StandInAccounts::~StandInAccounts()
{
    SetFileAccounts(kRealFileAccount, kRealFileAccount);
}

bool BecomeOtherAccount()
{
    return BecomeAccount(kOtherAccount);
}

bool BecomeAccount(uid_t account)
{
    gid_t const group = static_cast<gid_t>(account);
    // The groups change first, while the process still has the right to do it; after setuid to an
    // ordinary account both group calls would be refused.
    if (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid(account) != 0 || getuid() != account)
        return false;
    // A change of account clears the parent-death signal.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    return true;
}

bool ReadFromPipe(int pipe, void* bytes, size_t size)
{
    // One deadline covers the whole read, so bytes that trickle in do not extend it.
    auto const end = std::chrono::steady_clock::now() + kWaitLimit;
    size_t done = 0;
    while (done < size) {
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd ready{pipe, POLLIN, 0};
        // A closed writing end also wakes poll; read then returns 0 and the wait ends with false
        // before the limit.
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) != 1)
            return false;
        ssize_t const result = read(pipe, static_cast<char*>(bytes) + done, size - done);
        if (result <= 0)
            return false;
        done += static_cast<size_t>(result);
    }
    return true;
}

bool RunAsOtherAccount(std::function<bool()> const& work)
{
    return RunAsAccount(kOtherAccount, work);
}

bool RunAsAccount(uid_t account, std::function<bool()> const& work)
{
    int fromChild = -1;
    pid_t const pid = ForkWithPipe(fromChild);
    if (pid < 0)
        return false;
    if (pid == 0) {
        char const said = BecomeAccount(account) && work() ? 'd' : 'x';
        // _exit skips the exit handlers and the stdio buffers copied from the test's process,
        // which would otherwise run or be flushed a second time.
        _exit(write(fromChild, &said, 1) == 1 ? 0 : 1);
    }
    ChildProcess child(pid);
    char said = 0;
    bool const told = ReadFromPipe(fromChild, &said, 1);
    close(fromChild);
    child.Wait();
    return told && said == 'd';
}

bool MakeNewFile(std::string const& path, std::string const& bytes)
{
    int const fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool const written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && written;
}

ChildProcess::~ChildProcess()
{
    Kill();
}

int ChildProcess::Wait()
{
    int status = 0;
    if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid)
        return -1;
    // Forgetting the reaped pid makes a second Wait return -1 and a later Kill do nothing, so a
    // number the system has since reused is not signalled.
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        Wait();
    }
}

} // namespace GAME::Test
