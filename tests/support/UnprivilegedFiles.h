#pragma once

namespace GAME::Test {

// For the calling thread only and the object's lifetime, file permissions
// bind even when the process runs as root: the thread gives up the
// capabilities that let it read, write and search past them, and takes them
// back afterwards. Lets a test make an unreadable file or folder and see the
// library refuse it. Without those capabilities to begin with, nothing
// changes.
class UnprivilegedFiles
{
public:
    UnprivilegedFiles();
    ~UnprivilegedFiles();
    UnprivilegedFiles(UnprivilegedFiles const&) = delete;
    UnprivilegedFiles& operator=(UnprivilegedFiles const&) = delete;

private:
    bool m_dropped = false;
    unsigned m_effective[2] = {0, 0};
};

} // namespace GAME::Test
