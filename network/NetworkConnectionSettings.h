#pragma once

#include <cstdint>
#include <string>

namespace GAME {

// The limits and the shared text every connection takes at construction.
// The defaults are what every engine uses; peers that are to talk to each
// other need the same key text. Main thread only.
struct NetworkConnectionSettings
{
    // The text whose MD5 digest is the key every connection signs with until
    // the handshake agrees on another. Ten characters in the engine's build.
    std::string preHandshakeKeyText = "EngineLink";
    // The largest packet rebuilt from fragments, in bytes. Well above any
    // packet the engine sends (which may pass 65535 bytes); a fragment whose
    // count could join more is refused before anything is kept.
    uint32_t maxPacketSize = 4u * 1024u * 1024u;
    // Incomplete fragmented packets held at once; the oldest gives way.
    uint32_t maxOpenAssemblies = 64;
    // An incomplete fragmented packet not completed within this is dropped;
    // a resend brings all its fragments again.
    int assemblyTimeout = 30000;
    // How far past the last packet delivered in order a packet may be and
    // still be held for the gap before it; later ones are dropped unseen.
    uint32_t receiveWindow = 8192;
    // Milliseconds between the heartbeats of a link whose heartbeats are on.
    int heartbeatInterval = 10000;
    // Unacknowledged packets past which the link asks for an acknowledgement
    // with a heartbeat (at most one a second), whether its heartbeats are on
    // or not: every peer answers one.
    uint32_t transmitStoreHeartbeatLimit = 1024;
    // Unacknowledged packets at which the peer is taken as gone: the link
    // reports itself lost and sends no more in-band packets.
    uint32_t transmitStoreHardLimit = 32768;
    // Bytes all incomplete fragmented packets of a link may hold together;
    // the oldest give way, and a fragment that cannot fit is refused.
    uint32_t maxAssemblyBytes = 8u * 1024u * 1024u;
    // A packet the peer has not answered on this link yet (the connection
    // verify) goes again every this many milliseconds.
    int resendInterval = 1000;
    // A gap in what a link received is asked for at once, and again while it
    // lasts: after a few of the link's measured round trips, never sooner
    // than the floor and never later than the timeout, and ever later while
    // the peer says nothing at all. A stored packet goes again at most once
    // in half the floor, however many requests name it.
    int reRequestFloor = 100;
    int reRequestTimeout = 8000;
    // Received and inflated bytes one update of a link reads at most; the
    // rest waits in the system's buffer for the next update.
    uint32_t maxReceiveBytesPerUpdate = 512u * 1024u;
    // A datagram may inflate to its socket's MTU, or to this many times its
    // own length when that is more; beyond, it is dropped unread.
    uint32_t maxInflationRatio = 128;
    // Refused packets are counted by kind; the first few of each kind in an
    // interval get a line of their own, the rest one line per interval.
    int refusalLogInterval = 10000;
    // A server closes the connection it opened for an admitted request when
    // the client's verify has not come this many milliseconds after its
    // latest request was answered: a request proves nothing about its
    // sender, a verify under the agreed key does. Over UDP the connection
    // holds no seat meanwhile; a Steam join's seat goes with it.
    int halfOpenHostTimeout = 10000;
    // Nor does a repeated request: however often it comes, the connection
    // goes this many milliseconds after its first request was answered, time
    // for a client whose link loses a fifth of its datagrams to get an answer
    // and its verify through.
    int halfOpenHostMaxWait = 20000;
    // Nor is such a connection closed to make room for another within this
    // many milliseconds of its first answer: the client's verify, sent again
    // every resend interval, and a repeat of its request come within it.
    int waitingLinkMinimumLife = 6000;
    // Connections a server keeps in all for admitted requests whose verify
    // has not come, each holding a port. Each lives its minimum life at
    // least, so the table takes that many times its size in a minimum life:
    // it holds the key pairs the server makes a minimum life long (see
    // JoinAdmission), and a second's burst more, so that no address's turn
    // at a key pair waits for room.
    uint32_t maxWaitingLinks = 320;
    // A server drops a host whose packets keep failing authentication only
    // when none of its packets passed for this many milliseconds: forgeries
    // under its address cannot end a link that is alive.
    int authFailureSilence = 30000;
    // New key pairs a server makes for connect requests from one IP address
    // in a second; requests beyond go unanswered, repeats it answered before
    // do not count.
    uint32_t keyPairsPerSourcePerSecond = 3;
    // Numeric IPv4 text taken as this machine's address instead of the
    // recommended adapter's; empty to use the adapter.
    std::string localAddress;
    // Numeric IPv4 text a client's LAN server query goes to, at the servers'
    // control port.
    std::string lanBroadcastAddress = "255.255.255.255";
    // Numeric IPv4 text a LAN server names in its connect acknowledgements as
    // the address of the client's connection (with that connection's port),
    // for clients that reach it through a relay or a forwarded port; empty
    // to name the connection's own address.
    std::string reachableAddress;
};

NetworkConnectionSettings const& GetNetworkConnectionSettings();
// Taken by connections made from now on.
void SetNetworkConnectionSettings(NetworkConnectionSettings const& settings);

} // namespace GAME
