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
};

NetworkConnectionSettings const& GetNetworkConnectionSettings();
// Taken by connections made from now on.
void SetNetworkConnectionSettings(NetworkConnectionSettings const& settings);

} // namespace GAME
