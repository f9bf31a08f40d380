/*
 * Turns a packet type into a new, default-constructed packet of the matching class through one
 * switch. It keeps no state and reads no packet bytes: a receiver gets an empty object here and
 * then fills it, as the packet classes do in CopyInbound. A new engine packet therefore needs a
 * case here besides its class, or its type comes back as null.
 */
#include "network/EnginePacketCreator.h"

#include "network/ConnectHandshakePackets.h"
#include "network/DiscoveryPackets.h"
#include "network/EntityPackets.h"
#include "network/LinkPackets.h"
#include "network/SessionPackets.h"
#include "network/SpawnActorPacket.h"

namespace GAME {

NetPacket* NewEnginePacket(PACKET_TYPE type)
{
    // Each type must stand beside the class whose constructor hands that same type to NetPacket,
    // as RemoveEntityPacket does with PACKET_TYPE_REMOVE_ENTITY. A wrong pair still compiles,
    // because each class converts to NetPacket*.
    switch (type) {
    case PACKET_TYPE_CLIENT_SERVER_QUERY:
        return new ClientServerQueryPacket;
    case PACKET_TYPE_SERVER_ANNOUNCE:
        return new ServerAnnouncePacket;
    case PACKET_TYPE_PING:
        return new PingPacket;
    case PACKET_TYPE_CLIENT_READY:
        return new ClientReadyPacket;
    case PACKET_TYPE_DISCONNECT_CLIENT:
        return new DisconnectClientPacket;
    case PACKET_TYPE_HEARTBEAT:
        return new HeartbeatPacket;
    case PACKET_TYPE_HEARTBEAT_RESPONSE:
        return new HeartbeatResponsePacket;
    case PACKET_TYPE_CLIENT_DISCONNECT:
        return new ClientDisconnectPacket;
    case PACKET_TYPE_REMOVE_CLIENT:
        return new RemoveClientPacket;
    case PACKET_TYPE_REQUEST_RESEND:
        return new RequestResendPacket;
    case PACKET_TYPE_LINK_CONTROL_ACK:
        return new LinkControlAckPacket;
    case PACKET_TYPE_LINK_MTU_TEST:
        return new LinkMTUTestPacket;
    case PACKET_TYPE_FRAGMENT:
        return new FragmentPacket;
    case PACKET_TYPE_STEAM_AUTH_REQUEST:
        return new SteamAuthRequestPacket;
    case PACKET_TYPE_STEAM_AUTH_RESPONSE:
        return new SteamAuthResponsePacket;
    case PACKET_TYPE_CHAT:
        return new ChatPacket;
    case PACKET_TYPE_REMOVE_ENTITY:
        return new RemoveEntityPacket;
    case PACKET_TYPE_SPAWN_ACTOR:
        return new SpawnActorPacket;
    case PACKET_TYPE_VOICE_CHAT:
        return new VoiceChatPacket;
    case PACKET_TYPE_DEBUG_MESSAGE:
        return new DebugMessagePacket;
    case PACKET_TYPE_SERVER_CONNECT_REQUEST:
        return new ServerConnectRequestPacket;
    case PACKET_TYPE_SERVER_CONNECT_ACK:
        return new ServerConnectAckPacket;
    case PACKET_TYPE_SERVER_CONNECT_REJECT:
        return new ServerConnectRejectPacket;
    case PACKET_TYPE_CONNECTION_VERIFY:
        return new ConnectionVerifyPacket;
    default:
        // Nothing is allocated for a type without a case, so the result has to be tested before
        // use.
        return nullptr;
    }
}

} // namespace GAME
