#pragma once

#include <string>

namespace GAME {

// A named pass the host program keeps for its own rendering set-up; the
// engine's renderers never read it. The name is held by value, so a copy
// outlives the record it came from. Plain value; any thread.
class RenderPass
{
public:
    explicit RenderPass(std::string const& name) : m_name(name) {}
    RenderPass(RenderPass const& other) = default;
    RenderPass& operator=(RenderPass const& other) = default;
    virtual ~RenderPass();

    std::string const& GetName() const { return m_name; }

private:
    std::string m_name;
};

} // namespace GAME
