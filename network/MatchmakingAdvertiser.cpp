/*
 * Keeps one server entry at the matchmaking service in step with the running game, as a state
 * machine driven by Update. Publish sends an add request under a new token and collects the
 * fields; HandleReply matches the answer to that token, stores the server id and sends the fields.
 * Acknowledged fields become clean, and the first acknowledgement lets Update ask for activation.
 * One resend timer repeats whatever is still unanswered, so a lost datagram costs one period.
 * Initialize must run before publishing, since the entry names the address and port it stores.
 */
#include "network/MatchmakingAdvertiser.h"

#include "core/Log.h"
#include "core/WideText.h"
#include "network/ConnectionManager.h"
#include "network/DiscoveryPackets.h"
#include "network/MatchmakingMessages.h"
#include "network/PublicAddressQuery.h"
#include "platform/SteamAPI.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace GAME {

namespace {

char const* Flag(bool value)
{
    return value ? "1" : "0";
}

std::string Number(uint64_t value)
{
    return std::to_string(value);
}

std::string FormatGameAddress(uint32_t publicAddress, uint16_t gamePort)
{
    // The address is held in host order, so it is swapped before the copy: 0x01020304 becomes the
    // bytes 1, 2, 3, 4 on a machine of either byte order.
    IpEndpoint endpoint;
    endpoint.family = IP_FAMILY_V4;
    uint32_t const networkOrder = HostToNetwork32(publicAddress);
    std::memcpy(endpoint.address, &networkOrder, 4);
    return FormatIpAddress(endpoint) + ":" + Number(gamePort);
}

uint64_t LocalSteamId()
{
    ISteamUser* user = SteamUser();
    return user != nullptr ? user->GetSteamID() : 0;
}

} // namespace

MatchmakingAdvertiser::MatchmakingAdvertiser(AdvertisedGameSource game)
    : m_game(std::move(game)), m_receiveBuffer(kReceiveBufferSize)
{
    OpenSocket();
}

MatchmakingAdvertiser::~MatchmakingAdvertiser() = default;

void MatchmakingAdvertiser::OpenSocket()
{
    IPVNetworkAddress adapter;
    ConnectionManager::GetRecommendedNetworkAdapterAddress(adapter);
    IpEndpoint local = adapter.IsValid() ? adapter.ToEndpoint() : IpEndpoint();
    // An adapter address of another family is replaced by a default endpoint, because the socket
    // is opened for IPv4.
    if (local.family != IP_FAMILY_V4) {
        local = IpEndpoint();
        local.family = IP_FAMILY_V4;
    }
    local.port = HostToNetwork16(m_localPort);
    bool bound = m_socket.Open(&local, 0);
    // The port of the last socket is taken again when it is free, so the
    // service keeps seeing the same sender.
    if (!bound && m_localPort != 0) {
        // The remembered port could not be bound, so port 0 lets the system choose one, which is
        // then read back below.
        m_localPort = 0;
        local.port = 0;
        bound = m_socket.Open(&local, 0);
    } else if (bound && m_localPort != 0)
        return;
    IpEndpoint boundTo;
    if (bound && GetSocketEndpoint(m_socket.GetHandle(), boundTo))
        m_localPort = HostToNetwork16(boundTo.port);
}

void MatchmakingAdvertiser::SendMessage(std::vector<uint8_t> const& message)
{
    // Writers return an empty message for one that does not fit, and it is dropped here. After a
    // failed send the socket is reopened and the message tried once more; that result is ignored
    // because the resend timer repeats unanswered requests.
    if (message.empty() || m_socket.Send(message))
        return;
    OpenSocket();
    m_socket.Connect();
    m_socket.Send(message);
}

bool MatchmakingAdvertiser::Initialize(IPVNetworkAddress const& gameAddress)
{
    PublicAddressEchoSettings const& settings = GetPublicAddressEchoSettings();
    IpEndpoint echo;
    if (MatchmakingSocket::GetServiceEndpoint(settings.port, echo)) {
        uint32_t echoAddress;
        std::memcpy(&echoAddress, echo.address, 4);
        // Stops at the first non-zero answer. The query goes out through the advertiser's own
        // socket, and its result is swapped to host order for FormatGameAddress.
        for (int i = 0; i < kPublicAddressTries && m_publicAddress == 0; ++i)
            m_publicAddress = HostToNetwork32(QueryPublicIPAddress(m_socket.GetHandle(), echoAddress, echo.port));
    }
    if (m_publicAddress == 0)
        Log(LOG_NORMAL, gLogRelease, "Error retrieving public ip from Quillmark matchmaking service!");
    m_gamePort = HostToNetwork16(gameAddress.GetPort());
    m_socket.Connect();
    return true;
}

void MatchmakingAdvertiser::Publish()
{
    // Calls 1 to 5 keep the ten second period; the sixth switches to three minutes. An answer to
    // the add request restores the short period and the count.
    if (++m_publishAttempts > kPatientAttempts)
        m_resendPeriod = kSlowResendPeriodMs;
    m_resendTimer = m_resendPeriod;
    if (m_added || m_adding)
        return;
    // A new token for each add request makes HandleReply ignore answers to an earlier one.
    m_token = DrawMatchmakingToken(m_token);
    SendMessage(WriteAdvertiserMessage(MATCHMAKING_ADD, m_token));

    AnnouncedGame game;
    if (m_game)
        m_game(game);
    GameInfo const& info = game.info;
    std::string const& mod = info.GetModName();
    // Starting from an empty map also drops player fields that SetField added for an earlier
    // publication.
    m_entryFields.clear();
    std::pair<char const*, std::string> const entry[] = {
        {"xn", info.GetGameNameAsStr()},
        {"gameaddr", FormatGameAddress(m_publicAddress, m_gamePort)},
        {"xr", Number(info.GetMaxPlayers())},
        {"xs", Flag(!info.GetPassword().empty())},
        {"xm", info.GetLevelName()},
        {"xq", "0"},
        {"mn", mod},
        {"md", Number(info.GetMode())},
        {"df", Number(info.GetDifficulty())},
        {"cm", Number(info.GetChallenge())},
        {"lv", Number(info.GetLevelRange())},
        {"ap", Flag(info.GetAutoParty())},
        {"pv", Flag(info.GetPvP())},
        {"in", Flag(info.GetInstancedLoot())},
        {"hc", Flag(info.GetHardcore())},
        {"vr", ServerAnnouncePacket::kVersionText},
        {"el", Number(info.GetGameStartTime())},
        {"pl", Number(info.GetPlayerLevel())},
        {"cp", Flag(mod.empty())},
        {"sl", Flag(info.GetMode() == 1)},
        {"fl", Flag(info.GetNumOfPlayers() >= info.GetMaxPlayers())},
        {"ip", Flag(info.GetEventInProgress())},
        {"ex", Number(std::min<uint32_t>(game.expansionLevel, 2))},
        {"si", Number(LocalSteamId())},
    };
    // Fields are stored dirty but not sent yet: a field update needs the server id, which arrives
    // with the answer.
    for (auto const& [key, value] : entry)
        m_entryFields[HashMatchmakingField(key)] = EntryField{key, value, true};
    m_adding = true;
    m_anyDirty = true;
}

void MatchmakingAdvertiser::SetField(std::string const& key, std::string const& value)
{
    // A new field is created dirty. An existing one with the same value returns early, so an
    // acknowledged field is not sent again, while a changed value marks it dirty.
    auto [field, created] = m_entryFields.try_emplace(HashMatchmakingField(key), EntryField{key, value, true});
    if (!created && field->second.value == value)
        return;
    field->second.value = value;
    field->second.dirty = true;
    m_anyDirty = true;
}

void MatchmakingAdvertiser::SendEntryUpdates()
{
    // The game is asked again for its current state, so only values that differ from the stored
    // ones become dirty.
    AnnouncedGame game;
    if (m_game)
        m_game(game);
    GameInfo const& info = game.info;
    SetField("xq", Number(info.GetNumOfPlayers()));
    SetField("pl", Number(info.GetPlayerLevel()));
    SetField("ip", Flag(info.GetEventInProgress()));
    for (auto const& [key, value] : PlayerEntryPairs(info))
        SetField(key, value);
    if (!m_anyDirty)
        return;
    // Sending leaves the dirty flag set; only an acknowledgement clears it. Unacknowledged fields
    // therefore go out again at the next resend.
    for (auto const& [hash, field] : m_entryFields) {
        if (field.dirty)
            SendMessage(WriteFieldUpdate(m_serverId, m_token, field.key, field.value));
    }
}

void MatchmakingAdvertiser::ResetPublication()
{
    // With m_added cleared, Update publishes again when the resend timer runs out, unless the
    // service has refused the server.
    m_added = m_adding = m_activationConfirmed = m_sendActivation = false;
    m_refreshPeriod = m_refreshTimer = 0;
    m_token = 0;
    m_anyDirty = true;
    for (auto& [hash, field] : m_entryFields)
        field.dirty = true;
}

void MatchmakingAdvertiser::HandleReply(uint8_t const* data, size_t size)
{
    AdvertiserReply reply;
    if (!ReadAdvertiserReply(data, size, reply))
        return;
    // Once added, a repeated answer to the add request matches none of the kinds below and is
    // ignored.
    if (m_added) {
        if (reply.kind == MATCHMAKING_ACTIVATION) {
            if (reply.word7 != GetPublicAddressEchoSettings().applicationId || reply.word11 != m_serverId ||
                reply.word15 != m_token)
                return;
            m_activationConfirmed = true;
            m_sendActivation = false;
            Log(LOG_NORMAL, "Quillmark matchmaking service confirmed server activation.");
        } else if (reply.kind == MATCHMAKING_PUBLISH_AGAIN)
            ResetPublication();
        else if (reply.kind == MATCHMAKING_FIELD_RESULT && reply.word7 == m_token) {
            // A zero result byte means the update failed, and the entry is published anew rather
            // than the single field retried.
            if (reply.byte15 == 0) {
                Log(LOG_NORMAL, gLogRelease,
                    "Error updating server entry for Quillmark matchmaking service, republishing server...");
                ResetPublication();
                return;
            }
            // Here word11 is the hash of the field's key, the same value the map is keyed by.
            auto const field = m_entryFields.find(reply.word11);
            if (field == m_entryFields.end())
                return;
            field->second.dirty = false;
            m_anyDirty = std::any_of(m_entryFields.begin(), m_entryFields.end(),
                                     [](auto const& entry) { return entry.second.dirty; });
            // The first acknowledged field is enough to request activation; Update sends the
            // request at its next resend until it is confirmed.
            if (!m_activationConfirmed)
                m_sendActivation = true;
        }
        return;
    }
    if (!m_adding || reply.word7 != m_token)
        return;
    if (reply.kind != MATCHMAKING_ADDED && reply.kind != MATCHMAKING_ADD_REFUSED)
        return;
    m_serverId = reply.word11;
    m_added = true;
    m_adding = false;
    m_resendPeriod = kResendPeriodMs;
    m_publishAttempts = 0;
    if (reply.kind == MATCHMAKING_ADD_REFUSED) {
        m_refused = true;
        Log(LOG_NORMAL, gLogRelease, "Failed to add server to Quillmark matchmaking service, server refused request!");
        return;
    }
    // A period the timer cannot hold is as good as none.
    uint64_t const refreshMs = uint64_t(reply.word15) * 1000;
    // The period arrives in seconds: 60 gives 60000 ms, while 2147484 would exceed INT32_MAX and
    // gives 0, which turns refreshing off.
    m_refreshPeriod = m_refreshTimer = refreshMs > uint64_t(INT32_MAX) ? 0 : static_cast<int>(refreshMs);
    SendEntryUpdates();
    Log(LOG_NORMAL, gLogRelease, "Successfully added server to Quillmark matchmaking service.");
}

void MatchmakingAdvertiser::Update(int elapsedMs)
{
    size_t size = 0;
    // At most one datagram is handled per call, before the timers, so an answer that has just
    // arrived can prevent a needless resend.
    switch (m_socket.Receive(m_receiveBuffer.data(), m_receiveBuffer.size(), size)) {
    case MatchmakingSocket::RECEIVED:
        HandleReply(m_receiveBuffer.data(), size);
        break;
    case MatchmakingSocket::FAILED:
        OpenSocket();
        m_socket.Connect();
        break;
    case MatchmakingSocket::NOTHING:
        break;
    }

    m_resendTimer -= elapsedMs;
    if (m_resendTimer <= 0) {
        // The add request went unanswered for a whole period. Without clearing this flag, Publish
        // would return before sending a new one.
        m_adding = false;
        if (m_added)
            SendEntryUpdates();
        else if (!m_refused)
            Publish();
        if (m_added && m_sendActivation) {
            SendMessage(WriteAdvertiserMessage(MATCHMAKING_ACTIVATION, m_serverId, m_token));
            Log(LOG_NORMAL, "Sending server activation to Quillmark matchmaking service.");
        }
        // Set last, because Publish may have changed the period.
        m_resendTimer = m_resendPeriod;
    }

    if (m_refreshTimer > 0) {
        m_refreshTimer -= elapsedMs;
        if (m_refreshTimer <= 0) {
            SendMessage(WriteAdvertiserMessage(MATCHMAKING_REFRESH, m_token, m_serverId));
            m_refreshTimer = m_refreshPeriod;
        }
    }
}

void MatchmakingAdvertiser::SetActive(bool on)
{
    if (on) {
        if (!m_added)
            Publish();
        return;
    }
    if (!m_added)
        return;
    // No answer is awaited: the local state is dropped as soon as the removal has been sent.
    SendMessage(WriteAdvertiserMessage(MATCHMAKING_REMOVE, m_serverId, m_token));
    m_added = m_adding = m_activationConfirmed = m_sendActivation = false;
}

void MatchmakingAdvertiser::PublishNow()
{
    // A timer at zero makes Update take its resend branch even with no time elapsed, and the
    // refresh timer does not advance.
    m_resendTimer = 0;
    Update(0);
}

} // namespace GAME
