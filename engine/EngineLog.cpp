#include "engine/Engine.h"

namespace GAME {

void Engine::Log(LogPriority, uint32_t category, char const*, ...) const
{
    if (category == 0 || category != gLogRelease)
        return;
    // The log files are written once the engine opens them at start-up.
}

uint32_t Engine::CreateLogCategory(char const* name)
{
    std::string const wanted = name ? name : "";
    for (size_t i = 0; i < m_logCategories.size(); ++i)
    {
        if (m_logCategories[i] == wanted)
            return static_cast<uint32_t>(i + 1);
    }
    m_logCategories.push_back(wanted);
    return static_cast<uint32_t>(m_logCategories.size());
}

std::string Engine::GetLogCategoryName(uint32_t category) const
{
    if (category == 0 || category > m_logCategories.size())
        return std::string();
    return m_logCategories[category - 1];
}

void Engine::RemoveLogCategory(uint32_t& category)
{
    category = 0;
}

} // namespace GAME
