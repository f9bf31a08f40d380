#pragma once

#include "platform/SteamAPI.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace GAME {

// This user's ticket, proving who it is to a server. Main thread.
class SteamAuthRequester
{
public:
    static constexpr int kTicketCapacity = 2048;

    SteamAuthRequester() = default;
    ~SteamAuthRequester() { Cancel(); }
    SteamAuthRequester(SteamAuthRequester const&) = delete;
    SteamAuthRequester& operator=(SteamAuthRequester const&) = delete;

    // False, keeping the ticket held, when one is held already; false
    // (logged) when Steam gives none.
    bool FetchTicket();
    // Gives the held ticket back to Steam.
    void Cancel();
    std::vector<uint8_t> const& GetTicket() const { return m_ticket; }
    uint32_t GetHandle() const { return m_handle; }

private:
    uint32_t m_handle = 0;
    std::vector<uint8_t> m_ticket;
};

// The server's side: validates the tickets of the Steam users it admits and
// hears Steam's verdicts inside the game-server dispatch. Main thread.
class SteamAuthProvider
{
public:
    enum State : uint32_t
    {
        STATE_ADDED = 0,
        STATE_VALIDATING = 1,
        STATE_AUTHORISED = 2,
        STATE_START_REFUSED = 3,
        STATE_DENIED = 4,
    };
    struct Entry
    {
        SteamId id = 0;
        uint32_t state = STATE_ADDED;
        uint32_t time = 0;
    };
    // Told of each verdict for a listed user: true once authorised.
    using Verdict = std::function<void(SteamId user, bool authorised)>;

    explicit SteamAuthProvider(Verdict verdict);
    ~SteamAuthProvider();
    SteamAuthProvider(SteamAuthProvider const&) = delete;
    SteamAuthProvider& operator=(SteamAuthProvider const&) = delete;

    // Lists the user unless listed.
    void Add(SteamId user);
    // The last entry of the user; null when none.
    Entry* Find(SteamId user);
    // Erases the first entry of the user.
    void Remove(SteamId user);
    // Starts validating the ticket for the user: true when it started now or
    // runs already; false for an unlisted user, one past validation, or a
    // ticket Steam will not start on.
    bool Validate(std::vector<uint8_t> const& ticket, SteamId user);
    // Ends the user's session with Steam, if one began, and forgets the user.
    void End(SteamId user);
    // Ends every session begun and forgets everyone.
    void EndAll();
    // The table in order of listing.
    std::vector<Entry>& GetEntries() { return m_entries; }

private:
    class Listener : public SteamCallbackBase
    {
    public:
        explicit Listener(SteamAuthProvider& owner) : m_owner(owner) {}
        void Run(int callbackId, void const* data) override;

    private:
        SteamAuthProvider& m_owner;
    };

    void Answered(SteamValidateAuthTicketResponse const& response);

    Verdict m_verdict;
    std::vector<Entry> m_entries;
    Listener m_listener{*this};
};

} // namespace GAME
