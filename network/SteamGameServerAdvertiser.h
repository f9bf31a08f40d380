#pragma once

#include "network/ServerAdvertiser.h"
#include "platform/SteamAPI.h"

#include <functional>

namespace GAME {

// Makes a server visible in Steam's server browser: runs the Steam game
// server, describes the server through its details, game tags and rules
// (the keys the server lists read back) and keeps the rules current. Main
// thread (Steam answers inside its game-server dispatch).
class SteamGameServerAdvertiser : public ServerAdvertiser
{
public:
    static constexpr uint16_t kQueryPort = 27016;
    static constexpr uint16_t kSteamPort = 8766;
    static constexpr int kRulesPeriodMs = 10000;

    // `loggedOn` runs when the game server has logged on to Steam.
    SteamGameServerAdvertiser(AdvertisedGameSource game, std::function<void()> loggedOn);
    ~SteamGameServerAdvertiser() override;
    SteamGameServerAdvertiser(SteamGameServerAdvertiser const&) = delete;
    SteamGameServerAdvertiser& operator=(SteamGameServerAdvertiser const&) = delete;

    // Maps the query port and starts the game server; false when it would
    // not start.
    bool Initialize(IPVNetworkAddress const& gameAddress) override;
    void SetActive(bool on) override;
    void Publish() override;
    // Refreshes the rules once their period ran out, then lets Steam answer;
    // nothing at all before the first Publish.
    void Update(int elapsedMs) override;
    void PublishNow() override;

    uint16_t GetQueryPort() const { return m_queryPort; }

private:
    // The callback registry keeps one number per receiver: one receiver each.
    class Listener : public SteamCallbackBase
    {
    public:
        Listener(SteamGameServerAdvertiser& owner, int callbackId);
        ~Listener() override;
        void Run(int callbackId, void const* data) override { m_owner.Run(callbackId, data); }

    private:
        SteamGameServerAdvertiser& m_owner;
    };

    void Run(int callbackId, void const* data);
    void RefreshRules();

    AdvertisedGameSource m_game;
    std::function<void()> m_loggedOn;
    bool m_initialized = false;
    bool m_heartbeatsOn = false;
    bool m_published = false;
    int m_rulesTimer = 0;
    uint16_t m_queryPort = kQueryPort;
    Listener m_connected{*this, kSteamCallbackServersConnected};
    Listener m_connectFailure{*this, kSteamCallbackServerConnectFailure};
    Listener m_disconnected{*this, kSteamCallbackServersDisconnected};
    Listener m_policy{*this, kSteamCallbackPolicyResponse};
};

} // namespace GAME
