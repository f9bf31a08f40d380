#pragma once

#include <string>
#include <vector>

namespace GAME::Test {

// Whether anything opens the file at a path (not following a link there)
// while the object lives: a handle that only stands for the file, which
// opens nothing, does not count. For the tests that check that a refusal is
// decided before what is at a name is opened (a device may act on an open).
class OpenWatch
{
public:
    explicit OpenWatch(std::string const& path);
    // Whether anything opens any of the paths: one watch of them all, which
    // costs one instance of the system's to end, however many they are.
    explicit OpenWatch(std::vector<std::string> const& paths);
    ~OpenWatch();
    OpenWatch(OpenWatch const&) = delete;
    OpenWatch& operator=(OpenWatch const&) = delete;

    // False when the system could not watch the path, or one of them.
    bool IsWatching() const { return m_watch >= 0; }
    // Whether an open of it was seen so far.
    bool WasOpened();

private:
    int m_notify = -1;
    int m_watch = -1;
    bool m_opened = false;
};

} // namespace GAME::Test
