#pragma once

#include "network/MatchmakingSocket.h"
#include "network/ServerAdvertiser.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace GAME {

// Publishes a server's entry to the matchmaking service: asks to be added,
// sends every field until the service acknowledges it, asks for activation
// until it is confirmed, refreshes the entry at the period the service asks
// for, sends changed fields as the game changes and asks to be removed when
// the server stops advertising. Main thread.
class MatchmakingAdvertiser : public ServerAdvertiser
{
public:
    static constexpr int kResendPeriodMs = 10000;
    // Once more than kPatientAttempts publications went unanswered.
    static constexpr int kSlowResendPeriodMs = 180000;
    static constexpr int kPatientAttempts = 5;
    static constexpr int kPublicAddressTries = 3;
    static constexpr size_t kReceiveBufferSize = 65536;

    // One field of the entry; dirty while the service has not acknowledged
    // its current value.
    struct EntryField
    {
        std::string key;
        std::string value;
        bool dirty = true;
    };

    explicit MatchmakingAdvertiser(AdvertisedGameSource game);
    ~MatchmakingAdvertiser() override;

    // Learns the public address from the service's echo (blocking for up to
    // three of its waits) and aims at the service. Always true: without an
    // address the entry names 0.0.0.0.
    bool Initialize(IPVNetworkAddress const& gameAddress) override;
    void SetActive(bool on) override;
    void Publish() override;
    void Update(int elapsedMs) override;
    void PublishNow() override;

    // What tests and the statistics look at.
    bool IsAdded() const { return m_added; }
    bool IsAdding() const { return m_adding; }
    bool IsRefused() const { return m_refused; }
    bool IsActivationConfirmed() const { return m_activationConfirmed; }
    bool GetSendActivation() const { return m_sendActivation; }
    bool IsAnyDirty() const { return m_anyDirty; }
    int GetResendPeriod() const { return m_resendPeriod; }
    int GetRefreshPeriod() const { return m_refreshPeriod; }
    uint32_t GetToken() const { return m_token; }
    uint32_t GetServerId() const { return m_serverId; }
    // Host byte order; 0 when none was learned.
    uint32_t GetPublicAddress() const { return m_publicAddress; }
    uint16_t GetLocalPort() const { return m_localPort; }
    SocketHandle GetSocketHandle() const { return m_socket.GetHandle(); }
    std::map<uint32_t, EntryField> const& GetEntryFields() const { return m_entryFields; }

private:
    void OpenSocket();
    void SendMessage(std::vector<uint8_t> const& message);
    void SendEntryUpdates();
    void ResetPublication();
    void HandleReply(uint8_t const* data, size_t size);
    // Creates or changes a field; an unchanged one keeps its state.
    void SetField(std::string const& key, std::string const& value);

    AdvertisedGameSource m_game;
    MatchmakingSocket m_socket;
    // By the hash of the key, the name the service gives a field.
    std::map<uint32_t, EntryField> m_entryFields;
    bool m_anyDirty = true;
    int m_resendTimer = kResendPeriodMs;
    int m_resendPeriod = kResendPeriodMs;
    int m_refreshTimer = 0;
    int m_refreshPeriod = 0;
    bool m_added = false;
    bool m_adding = false;
    bool m_refused = false;
    bool m_activationConfirmed = false;
    bool m_sendActivation = false;
    int m_publishAttempts = 0;
    std::vector<uint8_t> m_receiveBuffer;
    uint32_t m_serverId = 0;
    uint32_t m_token = 0;
    uint32_t m_publicAddress = 0;
    uint16_t m_gamePort = 0;
    uint16_t m_localPort = 0;
};

} // namespace GAME
