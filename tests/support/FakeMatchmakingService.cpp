/*
 * Plays a matchmaking server over three loopback UDP sockets: one takes and answers messages, one
 * stands for the address echo, and one sends as an outsider. The constructor points the shared
 * network settings at the first two, and the destructor restores them. Collect has to run before
 * either answer call, because it records the sender that answers go to. The reply builders lay out
 * bytes for a test to pass to those calls. A separate recorder swaps the log sink and keeps the
 * lines in a list guarded by a mutex.
 */
#include "tests/support/FakeMatchmakingService.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"

#include <zlib.h>

#include <mutex>

namespace GAME::Test {

namespace {

// No port is chosen here; PortOf asks for it after the bind. The socket is non-blocking because
// the receive loops run until nothing is waiting, and would otherwise hang there.
SocketHandle OpenLoopbackSocket()
{
    SocketHandle socket = OpenUdpSocket(IP_FAMILY_V4);
    IpEndpoint local;
    ParseNumericIpAddress(IP_FAMILY_V4, "127.0.0.1", local);
    if (socket == kInvalidSocket || !BindSocket(socket, local) || !SetSocketNonBlocking(socket))
        return kInvalidSocket;
    return socket;
}

// The 16-bit swap is its own inverse, so HostToNetwork16 also turns the endpoint's network-order
// port into the number the settings take.
uint16_t PortOf(SocketHandle socket)
{
    IpEndpoint local;
    GetSocketEndpoint(socket, local);
    return HostToNetwork16(local.port);
}

// The sink's callbacks capture nothing, so the lines live here and not in a MatchmakingLogLines
// object. Two such objects at once would share this list. The lock covers lines logged on other
// threads.
std::mutex s_logMutex;
std::vector<std::string> s_logLines;

void KeepLogLine(char const* text)
{
    std::lock_guard<std::mutex> lock(s_logMutex);
    s_logLines.emplace_back(text);
}

} // namespace

FakeMatchmakingService::FakeMatchmakingService(int64_t echoWaitMicroseconds)
    : m_savedEcho(GetPublicAddressEchoSettings()), m_savedConnection(GetNetworkConnectionSettings())
{
    m_list = OpenLoopbackSocket();
    m_echo = OpenLoopbackSocket();
    m_stranger = OpenLoopbackSocket();
    // Starting from the saved settings keeps the fields not set below, such as the markers that
    // the replies are built with.
    PublicAddressEchoSettings echo = m_savedEcho;
    echo.host = "127.0.0.1";
    echo.port = PortOf(m_echo);
    echo.servicePort = PortOf(m_list);
    echo.waitMicroseconds = echoWaitMicroseconds;
    SetPublicAddressEchoSettings(echo);
    NetworkConnectionSettings connection = m_savedConnection;
    connection.localAddress = "127.0.0.1";
    SetNetworkConnectionSettings(connection);
}

FakeMatchmakingService::~FakeMatchmakingService()
{
    // The settings go back first, so they stop naming these ports before the sockets close.
    SetPublicAddressEchoSettings(m_savedEcho);
    SetNetworkConnectionSettings(m_savedConnection);
    for (SocketHandle socket : {m_list, m_echo, m_stranger})
        if (socket != kInvalidSocket)
            CloseSocket(socket);
}

std::vector<FakeMatchmakingService::Message> FakeMatchmakingService::Collect()
{
    std::vector<Message> messages;
    // More than the largest UDP payload over IPv4, so no message is cut short.
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        IpEndpoint from;
        int const size = ReceiveDatagram(m_list, buffer.data(), buffer.size(), &from);
        if (size < 0)
            break;
        // Each message replaces the sender, so after a batch from two senders an answer goes to
        // the later one.
        m_lastSender = from;
        messages.push_back(Parse(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size)));
        m_received.push_back(messages.back());
    }
    return messages;
}

int FakeMatchmakingService::CollectEchoQueries()
{
    // Counting takes the queries off the socket, so the next call starts again from zero.
    int count = 0;
    uint8_t buffer[64];
    IpEndpoint from;
    while (ReceiveDatagram(m_echo, buffer, sizeof(buffer), &from) >= 0)
        ++count;
    return count;
}

void FakeMatchmakingService::PlantEchoAnswer(IpEndpoint const& to, char const* address)
{
    IpEndpoint parsed;
    ParseNumericIpAddress(IP_FAMILY_V4, address, parsed);
    uint32_t const marker = GetPublicAddressEchoSettings().marker;
    uint8_t answer[8];
    // The marker goes out lowest byte first: 0x11223344 becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        answer[i] = static_cast<uint8_t>(marker >> (8 * i));
    for (int i = 0; i < 4; ++i)
        answer[4 + i] = parsed.address[i];
    // The echo's answer is 10 bytes: the marker, the address and the port
    // it saw.
    uint8_t datagram[10] = {};
    // The last two bytes, the port, stay zero. The datagram leaves from the echo socket, so its
    // sender matches the host and port in the settings.
    std::copy(answer, answer + 8, datagram);
    SendDatagram(m_echo, to, datagram, sizeof(datagram));
}

void FakeMatchmakingService::Answer(std::vector<uint8_t> const& bytes)
{
    SendDatagram(m_list, m_lastSender, bytes.data(), bytes.size());
}

void FakeMatchmakingService::AnswerAsStranger(std::vector<uint8_t> const& bytes)
{
    SendDatagram(m_stranger, m_lastSender, bytes.data(), bytes.size());
}

std::vector<uint8_t> FakeMatchmakingService::Deflate(std::vector<uint8_t> const& bytes)
{
    // compressBound gives the worst case, so the buffer has room even for bytes that do not
    // shrink. compress then replaces `size` with the length it used, and the buffer is cut to
    // that.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> deflated(size);
    compress(deflated.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()));
    deflated.resize(size);
    return deflated;
}

std::vector<uint8_t>
FakeMatchmakingService::ListReplyBytes(uint32_t token, uint32_t entryPresent,
                                       std::vector<std::pair<std::string, std::string>> const& pairs, uint32_t marker)
{
    BinaryWriter writer(256);
    writer.WriteByte(10);
    // The length field is left at zero here, unlike in AdvertiserReply. The token then lies at
    // byte 7, the entry word at 11, the pair count at 15 and the first string at 19.
    writer.WriteUInt16(0);
    writer.WriteUInt32(marker);
    writer.WriteUInt32(token);
    writer.WriteUInt32(entryPresent);
    writer.WriteUInt32(static_cast<uint32_t>(pairs.size()));
    for (auto const& [key, value] : pairs) {
        writer.WriteString(key);
        writer.WriteString(value);
    }
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

std::vector<uint8_t> FakeMatchmakingService::ListReply(uint32_t token, uint32_t entryPresent,
                                                       std::vector<std::pair<std::string, std::string>> const& pairs,
                                                       uint32_t marker)
{
    return Deflate(ListReplyBytes(token, entryPresent, pairs, marker));
}

std::vector<uint8_t> FakeMatchmakingService::AdvertiserReply(uint8_t kind, uint32_t word7, uint32_t word11,
                                                             uint32_t word15)
{
    BinaryWriter writer(32);
    writer.WriteByte(kind);
    // The length counts the whole message: 1 for the kind, 2 for this field, 4 for the marker and
    // 12 for the three words.
    writer.WriteUInt16(19);
    writer.WriteUInt32(GetPublicAddressEchoSettings().protocolMarker);
    writer.WriteUInt32(word7);
    writer.WriteUInt32(word11);
    writer.WriteUInt32(word15);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

// The reads follow the order of the bytes, so moving one shifts each field after it.
FakeMatchmakingService::Message FakeMatchmakingService::Parse(std::vector<uint8_t> const& bytes)
{
    Message message;
    message.bytes = bytes;
    BinaryReader reader(bytes.data(), bytes.size());
    message.kind = reader.ReadByte();
    message.length = reader.ReadUInt16();
    message.marker = reader.ReadUInt32();
    message.applicationId = reader.ReadUInt32();
    message.word11 = reader.ReadUInt32();
    // A list request has its filter at byte 15, where the other kinds have a word, so it leaves
    // before that word is read.
    if (message.kind == 9) {
        reader.ReadString(message.filter);
        return message;
    }
    message.word15 = reader.ReadUInt32();
    if (message.kind == 6) {
        reader.ReadString(message.key);
        reader.ReadString(message.value);
    }
    return message;
}

MatchmakingLogLines::MatchmakingLogLines() : m_previous(GetLogSink())
{
    {
        // Drops the lines of an earlier object. The lock is released before the sink is set, since
        // KeepLogLine takes the same mutex, which is not recursive.
        std::lock_guard<std::mutex> lock(s_logMutex);
        s_logLines.clear();
    }
    // Copied so that anything else in the sink stays as it was; the two message callbacks are
    // replaced and do not pass lines on.
    LogSink sink = m_previous;
    sink.message = [](LogPriority, char const* text) { KeepLogLine(text); };
    sink.categorisedMessage = [](LogPriority, uint32_t, char const* text) { KeepLogLine(text); };
    SetLogSink(sink);
}

MatchmakingLogLines::~MatchmakingLogLines()
{
    SetLogSink(m_previous);
}

size_t MatchmakingLogLines::Count(std::string const& fragment) const
{
    std::lock_guard<std::mutex> lock(s_logMutex);
    size_t count = 0;
    // Counts lines, not matches: a line holding the fragment twice adds one.
    for (std::string const& line : s_logLines)
        count += line.find(fragment) != std::string::npos ? 1 : 0;
    return count;
}

} // namespace GAME::Test
