#pragma once

#include "network/NetworkAddress.h"
#include "network/SourceRateLimiter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace GAME {

// What a server lets anyone's connect requests cost it before a client has
// shown it hears the answers: a request proves nothing about its sender, and
// a new attempt costs a key pair (two long exponentiations) and a bound port.
// The links themselves live with their joins' resolvers; the rules that
// admit, budget and make room for them live here, each state with its whole
// life:
//
// Cookie secret
//   made:     by Clear (the server's Initialize), from the secure random
//             source; a cookie names the half minute it was made in and holds
//             for that one and the next
//   ended:    by the next Clear
//   stranger: learns nothing: a cookie is good only for the address and port
//             it was sent to, so one that does not hear its answers has none
// Load meter
//   made:     by the first new attempt; it shows load at kLoadedAttemptsPerSecond
//             new attempts, or when room or budget ran short
//   ended:    the count decays within a second; the load holds kLoadHold past
//             its last sign
//   stranger: can make the server loaded: every new join then takes one
//             round trip more (the cookie), and a spoofed request nothing
// Answered requests (address, port and tag)
//   made:     by the acknowledgement of a new link
//   ended:    kAnsweredTime later
//   full:     past kMaxAnswered the oldest goes
//   stranger: repeats only its own answered requests, which it must hear,
//             for only its own priority
// Key-pair shares (the addresses asking, and the key pairs each had)
//   made:     by each request for a key pair, and each one granted
//   ended:    kFairShareWindow later
//   full:     past kKeyPairSources the address asking least lately goes;
//             the grants are bounded by the budget itself
//   stranger: has a share for each address it asks from, and spoofed
//             addresses (only while the server is not loaded) shrink each
//             address's share; a newcomer and a repeat of an answered
//             request still have the reserve
// Waiting links (their rules; the links are the resolvers')
//   made:     by an admitted new attempt within the budget
//   ended:    by its verify (the client is seated), its lapse, or room made
//   full:     the address holding the most gives its oldest link once that
//             is past its minimum life; without such a link none is made, and
//             the server counts itself loaded
//   stranger: a link it got lives until its verify is overdue, but only
//             its minimum life once room is wanted; it holds at most
//             kMaxWaitingLinksPerSource of them at an address
//
// Frame thread only.
class JoinAdmission
{
public:
    // Links waiting for their verify, in all (each holds a port) and from
    // one IP address.
    static constexpr size_t kMaxWaitingLinks = 32;
    static constexpr size_t kMaxWaitingLinksPerSource = 2;
    // New key pairs all addresses get together a second, at once and then a
    // second. A key pair costs about 0.7 ms of one processor here: the
    // budget spends at most a fiftieth of one on strangers.
    static constexpr unsigned kNewKeyPairsPerSecondInAll = 32;
    // The part of the budget only a newcomer (an address that had no key pair
    // within the fair-share window) or a repeat of an answered request may
    // take.
    static constexpr unsigned kPriorityReserve = 8;
    // Key pairs are shared out among the addresses that had some within
    // this window.
    static constexpr int kFairShareWindow = 10000;
    // New attempts a second beyond which the server is loaded: a LAN's or a
    // game's clients join a few a second at most.
    static constexpr unsigned kLoadedAttemptsPerSecond = 24;
    // The load lasts this long past its last sign.
    static constexpr int kLoadHold = 5000;
    // A cookie names the span it was made in and holds for that one and the
    // next.
    static constexpr int kCookieSpan = 30000;
    // Addresses whose key pairs are counted at once; the least lately heard
    // gives way.
    static constexpr size_t kKeyPairSources = 1024;
    // Answered requests kept for a repeat's priority.
    static constexpr size_t kMaxAnswered = 1024;
    static constexpr int kAnsweredTime = 60000;
    // What a cookie answer's reason starts with; eight hex digits follow.
    static constexpr char const kCookiePrefix[] = "ServerBusy:";

    JoinAdmission();

    // Forgets everything and draws a new cookie secret; without one (the
    // random source failed) no cookie is ever offered.
    void Clear();

    // What a request that would start a new join gets at the gate.
    enum Gate
    {
        // On to the accept test and, if admitted, a key pair and a link.
        GATE_PASS,
        // A cookie answer: loaded, and the request neither carries its
        // source's cookie as its tag nor repeats an answered request. The
        // answer is smaller than the request, so a flood under others'
        // addresses is not multiplied on its way to them.
        GATE_COOKIE,
    };
    // Counts the attempt into the load, then decides.
    Gate GateNewAttempt(IPVNetworkAddress const& source, uint32_t tag);

    bool OffersCookies() const { return m_hasSecret; }
    // The cookie of the source (address and port) for now: never 0.
    uint32_t MakeCookie(IPVNetworkAddress const& source) const;
    bool IsCookie(IPVNetworkAddress const& source, uint32_t tag) const;
    // The reason text of a cookie answer, and the cookie a reason carries;
    // false for any other text.
    static std::string CookieReason(uint32_t cookie);
    static bool ReadCookieReason(std::string const& reason, uint32_t& cookie);

    bool IsLoaded() const;
    // Something new attempts need was not to be had (no room, no budget):
    // new attempts take a cookie round trip for a while.
    void NoteShortage();

    // A new link was acknowledged for the request (source and tag).
    void RememberAnswered(IPVNetworkAddress const& source, uint32_t tag);
    bool WasAnswered(IPVNetworkAddress const& source, uint32_t tag) const;
    size_t GetAnsweredCount() const { return m_answered.size(); }

    enum KeyPairVerdict
    {
        KEY_PAIR_GRANTED,
        // Beyond the address's own rate.
        KEY_PAIR_SOURCE_RATE,
        // Beyond the address's share of the budget.
        KEY_PAIR_FAIR_SHARE,
        // The budget is spent (or down to the reserve for one without
        // priority).
        KEY_PAIR_BUDGET,
    };
    // Whether a new attempt from the source under the tag may have a key pair
    // made now; counted when so.
    KeyPairVerdict AllowKeyPair(IPVNetworkAddress const& source, uint32_t tag);
    // Addresses that had key pairs within the fair-share window, and those
    // that asked for some.
    size_t GetShareHolderCount() const { return m_shareCounts.size(); }
    size_t GetAskerCount() const { return m_askers.size(); }

    // A link waiting for its verify, as the room rule sees it.
    struct WaitingLinkView
    {
        IPVNetworkAddress source;
        int firstAnswered = 0;
    };
    enum RoomKind
    {
        ROOM_FREE,
        // Closing the link at `close` makes room.
        ROOM_BY_CLOSING,
        ROOM_NONE,
    };
    struct Room
    {
        RoomKind kind = ROOM_NONE;
        size_t close = 0;
    };
    // Where a new link for `source` goes among the waiting `links` at machine
    // time `now`. An address at its limit gives its own oldest link; a full
    // table, the oldest link of the address holding the most, when that is
    // more than `source` holds, else `source`'s own oldest. Only a link past
    // `minimumLife` since its first answer is closed: its client's verify,
    // and the resends of it, come within that.
    static Room FindRoom(std::vector<WaitingLinkView> const& links, IPVNetworkAddress const& source, int now,
                         int minimumLife);

private:
    // The family and address bytes, and with `port` the port: sources told
    // apart by address alone, or by endpoint.
    using SourceKey = std::array<uint8_t, 26>;
    static SourceKey KeyOf(IPVNetworkAddress const& source, bool port);
    uint32_t CookieOf(IPVNetworkAddress const& source, uint32_t span) const;
    void CountAttempt(int now);
    void ForgetOldShares(int now);
    // Counts the address among those asking for key pairs now.
    void NoteAsker(SourceKey const& key, int now);
    // Thousandths of a key pair the budget holds now.
    uint64_t BudgetCredit(int now);

    struct Answered
    {
        SourceKey key;
        uint32_t tag = 0;
        int time = 0;
    };
    struct Grant
    {
        SourceKey key;
        int time = 0;
    };

    bool m_hasSecret = false;
    std::array<uint8_t, 20> m_secret{};
    // New attempts in the current second and the one before it, and when
    // the load last showed.
    int m_attemptSecond = 0;
    uint32_t m_attemptsThisSecond = 0;
    uint32_t m_attemptsLastSecond = 0;
    bool m_everLoaded = false;
    int m_loadSeen = 0;
    // Oldest first, and looked up by address, port and tag.
    std::deque<Answered> m_answered;
    std::map<std::pair<SourceKey, uint32_t>, int> m_answeredIndex;
    SourceRateLimiter m_perSource;
    uint64_t m_budgetCredit = 0;
    int m_budgetTime = 0;
    bool m_budgetStarted = false;
    // Grants within the fair-share window, oldest first, and per address.
    std::deque<Grant> m_grants;
    std::map<SourceKey, uint32_t> m_shareCounts;
    // The addresses asking, the most lately first, and where each stands.
    std::deque<Grant> m_askOrder;
    std::map<SourceKey, int> m_askers;
};

} // namespace GAME
