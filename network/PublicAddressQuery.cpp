/*
 * Sends a 4-byte marker to an echo endpoint and reads this machine's public address out of the
 * answer. The settings live in one shared object that the query reads through a reference, so they
 * must not change while it blocks. Each call sends one request and does not repeat it, so a lost
 * datagram ends in 0 once the wait runs out.
 */
#include "network/PublicAddressQuery.h"

#include "core/Clock.h"

#include <cstring>

namespace GAME {

namespace {

PublicAddressEchoSettings& Settings()
{
    static PublicAddressEchoSettings settings;
    return settings;
}

constexpr size_t kRequestSize = 4;
constexpr int kAnswerSize = 10;

} // namespace

PublicAddressEchoSettings const& GetPublicAddressEchoSettings()
{
    return Settings();
}

void SetPublicAddressEchoSettings(PublicAddressEchoSettings const& settings)
{
    Settings() = settings;
}

uint32_t QueryPublicIPAddress(SocketHandle socket, uint32_t echoAddress, uint16_t port)
{
    PublicAddressEchoSettings const& settings = Settings();
    IpEndpoint echo;
    echo.family = IP_FAMILY_V4;
    echo.port = port;
    std::memcpy(echo.address, &echoAddress, 4);

    // Lowest byte first, whatever the machine's byte order: 0x21504950 goes out as 50 49 50 21 in
    // hex.
    uint8_t request[kRequestSize];
    for (size_t i = 0; i < kRequestSize; ++i)
        request[i] = static_cast<uint8_t>(settings.marker >> (8 * i));
    if (SendDatagram(socket, echo, request, sizeof(request)) != static_cast<int>(kRequestSize))
        return 0;

    int const start = GetMachineTime();
    for (;;) {
        // Counted from the one start, so stray datagrams do not stretch the wait: 1200 ms into
        // 3000000 microseconds, 1800000 are left.
        int64_t const waited = static_cast<int64_t>(MachineTimeElapsed(start, GetMachineTime())) * 1000;
        int64_t const left = settings.waitMicroseconds - waited;
        if (WaitUntilReadable(socket, left > 0 ? left : 0) != 1)
            return 0;
        // One byte more than the answer, so that a longer datagram is seen
        // as the wrong size rather than cut to fit.
        uint8_t answer[kAnswerSize + 1];
        IpEndpoint from;
        int const size = ReceiveDatagram(socket, answer, sizeof(answer), &from);
        if (size < 0)
            return 0;
        bool const fromEcho =
            from.family == IP_FAMILY_V4 && from.port == echo.port && std::memcmp(from.address, echo.address, 4) == 0;
        if (!fromEcho)
            continue;
        if (size != kAnswerSize || std::memcmp(answer, request, kRequestSize) != 0)
            return 0;
        // Bytes 0-3 repeated the marker; the address is in bytes 4-7.
        uint32_t address;
        std::memcpy(&address, answer + kRequestSize, 4);
        return address;
    }
}

} // namespace GAME
