/*
 * Watches paths through one non-blocking inotify instance, from construction until the destructor
 * closes it. WasOpened drains the queued events and remembers an open, since reading removes them.
 */
#include "tests/support/OpenWatch.h"

#include <cstddef>

#include <sys/inotify.h>
#include <unistd.h>

namespace GAME::Test {

OpenWatch::OpenWatch(std::string const& path) : OpenWatch(std::vector<std::string>{path}) {}

OpenWatch::OpenWatch(std::vector<std::string> const& paths)
{
    m_notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (std::string const& path : paths) {
        // m_watch holds the latest result, and stopping at a failure keeps it negative for
        // IsWatching. An empty list also leaves it at -1.
        if (m_notify >= 0 && (m_watch = inotify_add_watch(m_notify, path.c_str(), IN_OPEN | IN_DONT_FOLLOW)) < 0)
            break;
    }
}

OpenWatch::~OpenWatch()
{
    if (m_notify >= 0)
        close(m_notify);
}

bool OpenWatch::WasOpened()
{
    // The events of an open are queued by the open itself: all that came
    // before this call are here.
    alignas(inotify_event) char events[4096];
    for (ssize_t got; m_notify >= 0 && (got = read(m_notify, events, sizeof(events))) > 0;) {
        for (ssize_t at = 0; at < got;) {
            auto const* event = reinterpret_cast<inotify_event const*>(events + at);
            m_opened = m_opened || (event->mask & IN_OPEN) != 0;
            // Events vary in size: a name of `len` bytes may follow the fixed part.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return m_opened;
}

} // namespace GAME::Test
