/*
 * Lets a Steam user prove who it is to a server and lets the server check that proof. The
 * requester holds at most one ticket at a time; the provider keeps a table of users whose state
 * decides what may happen next. Add must list a user before Validate will hand its ticket to
 * Steam; Steam's later response reaches Answered through the listener, which settles the entry and
 * reports the verdict. End and EndAll close the sessions and forget the users.
 */
#include "network/SteamAuth.h"

#include "core/Clock.h"
#include "core/Log.h"

#include <algorithm>
#include <utility>

namespace GAME {

bool SteamAuthRequester::FetchTicket()
{
    // Overwriting a held handle would leave its ticket with nothing to cancel it by.
    if (m_handle != 0)
        return false;
    ISteamUser* user = SteamUser();
    std::vector<uint8_t> buffer(kTicketCapacity);
    uint32_t size = 0;
    m_handle = user != nullptr ? user->GetAuthSessionTicket(buffer.data(), kTicketCapacity, &size) : 0;
    if (m_handle != 0 && size != 0 && size <= static_cast<uint32_t>(kTicketCapacity)) {
        m_ticket.assign(buffer.begin(), buffer.begin() + size);
        return true;
    }
    Log(LOG_WARNING, gLogRelease, "SteamAuthRequester: Auth ticket generation failed. Ticket length %u.", size);
    // A handle can come with an unusable size, so the ticket is cancelled before the handle is
    // forgotten.
    if (m_handle != 0 && user != nullptr)
        user->CancelAuthTicket(m_handle);
    m_handle = 0;
    m_ticket.clear();
    return false;
}

void SteamAuthRequester::Cancel()
{
    if (m_handle != 0) {
        if (ISteamUser* user = SteamUser())
            user->CancelAuthTicket(m_handle);
    }
    m_handle = 0;
    m_ticket.clear();
}

SteamAuthProvider::SteamAuthProvider(Verdict verdict) : m_verdict(std::move(verdict))
{
    SteamAPI_RegisterCallback(&m_listener, kSteamCallbackValidateAuthTicketResponse);
}

SteamAuthProvider::~SteamAuthProvider()
{
    SteamAPI_UnregisterCallback(&m_listener);
}

void SteamAuthProvider::Add(SteamId user)
{
    if (std::none_of(m_entries.begin(), m_entries.end(), [&](Entry const& entry) { return entry.id == user; }))
        m_entries.push_back({user, STATE_ADDED, static_cast<uint32_t>(GetMachineTime())});
}

SteamAuthProvider::Entry* SteamAuthProvider::Find(SteamId user)
{
    // With ids kept unique by Add, the last match here is the same entry as Remove's first match.
    // The pointer goes into the vector, so adding or removing an entry may invalidate it.
    auto const found =
        std::find_if(m_entries.rbegin(), m_entries.rend(), [&](Entry const& entry) { return entry.id == user; });
    return found != m_entries.rend() ? &*found : nullptr;
}

void SteamAuthProvider::Remove(SteamId user)
{
    auto const found =
        std::find_if(m_entries.begin(), m_entries.end(), [&](Entry const& entry) { return entry.id == user; });
    if (found != m_entries.end())
        m_entries.erase(found);
}

bool SteamAuthProvider::Validate(std::vector<uint8_t> const& ticket, SteamId user)
{
    Entry* entry = Find(user);
    if (entry == nullptr)
        return false;
    if (entry->state == STATE_VALIDATING)
        return true;
    // A settled entry is not restarted: the user needs End and a new Add first.
    if (entry->state != STATE_ADDED)
        return false;
    ISteamGameServer* server = SteamGameServer();
    int const result = server != nullptr
                           ? server->BeginAuthSession(ticket.data(), static_cast<int>(ticket.size()), user)
                           : kSteamBeginAuthInvalidTicket;
    // Replaces the time of listing, so the entry now dates from this attempt, refused or not.
    entry->time = static_cast<uint32_t>(GetMachineTime());
    entry->state = result == kSteamBeginAuthOK ? STATE_VALIDATING : STATE_START_REFUSED;
    return result == kSteamBeginAuthOK;
}

void SteamAuthProvider::End(SteamId user)
{
    Entry* entry = Find(user);
    if (entry == nullptr)
        return;
    if (entry->state != STATE_ADDED) {
        if (ISteamGameServer* server = SteamGameServer())
            server->EndAuthSession(user);
    }
    Remove(user);
}

void SteamAuthProvider::EndAll()
{
    ISteamGameServer* server = SteamGameServer();
    for (Entry const& entry : m_entries) {
        if (entry.state != STATE_ADDED && server != nullptr)
            server->EndAuthSession(entry.id);
    }
    m_entries.clear();
}

void SteamAuthProvider::Listener::Run(int callbackId, void const* data)
{
    // The cast fits this callback id alone, so the id is checked first.
    if (callbackId == kSteamCallbackValidateAuthTicketResponse && data != nullptr)
        m_owner.Answered(*static_cast<SteamValidateAuthTicketResponse const*>(data));
}

void SteamAuthProvider::Answered(SteamValidateAuthTicketResponse const& response)
{
    Log(LOG_NORMAL, gLogRelease, "SteamAuthProvider: Received Authorization response from steam.");
    Log(LOG_NORMAL, "SteamAuthProvider: User: %llu", static_cast<unsigned long long>(response.user));
    Entry* entry = Find(response.user);
    bool const authorised = response.response == kSteamAuthResponseOK;
    // Only a validation this server started is answered; a user already
    // authorised can still lose it. A session Steam ran from before the
    // user was listed proves nothing of this join.
    if (entry == nullptr || !(entry->state == STATE_VALIDATING || (!authorised && entry->state == STATE_AUTHORISED)))
        return;
    if (!authorised) {
        if (ISteamGameServer* server = SteamGameServer())
            server->EndAuthSession(response.user);
    }
    // An authorised user who gets a later refusal goes to STATE_DENIED and is reported again, now
    // with false; a repeated OK was already dropped above.
    entry->state = authorised ? STATE_AUTHORISED : STATE_DENIED;
    // Called last: the callback may remove the user, after which `entry` no longer points at it.
    if (m_verdict)
        m_verdict(response.user, authorised);
}

} // namespace GAME
