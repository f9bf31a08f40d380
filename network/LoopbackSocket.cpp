/*
 * Turns a send of positive length directly into received packets and reports the full length.
 */
#include "network/LoopbackSocket.h"

namespace GAME {

int LoopbackSocket::SendDatagram(uint8_t const* bytes, int length, int)
{
    if (length <= 0)
        return 0;
    SplitDatagram(bytes, static_cast<unsigned>(length), nullptr, true);
    return length;
}

} // namespace GAME
