#pragma once

#include <cstdint>

namespace GAME {

class NetPacket;

// A change to one actor's configuration that works alike in single-player
// and network play: the host derives its commands from it and hands them to
// Actor::Enqueue, which runs them at once or sends them to the server as a
// packet, where Actor::LocalEnqueue runs them. Main thread.
class ActorConfigCommand
{
public:
    explicit ActorConfigCommand(unsigned parentId) : m_parentId(parentId) {}
    ActorConfigCommand(ActorConfigCommand const& other) = default;
    ActorConfigCommand& operator=(ActorConfigCommand const& other) = default;
    virtual ~ActorConfigCommand() = default;

    virtual void Execute() {}
    // A new packet the caller owns; null when the command has no packet form.
    virtual NetPacket* GetNetPacket() { return nullptr; }

    // The object id of the actor the command is for.
    uint32_t GetParentId() const { return m_parentId; }
    bool SupportsNetwork() const { return m_supportsNetwork; }

protected:
    uint32_t m_parentId;
    // Set by the derived classes that can travel as a packet.
    bool m_supportsNetwork = false;
};

} // namespace GAME
