#pragma once

namespace GAME {

// The priority of a log message. Debug messages never reach the log files;
// 2 and 5 are both warnings (5 highlighted).
enum LogPriority
{
    LOG_NORMAL = 0,
    LOG_ERROR = 1,
    LOG_WARNING = 2,
    LOG_SCRIPT = 3,
    LOG_SCRIPT_ERROR = 4,
    LOG_WARNING_HIGHLIGHT = 5,
    LOG_DEBUG = 6,
};

} // namespace GAME
