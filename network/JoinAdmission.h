#pragma once

#include "network/NetworkAddress.h"
#include "network/SourceRateLimiter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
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
// life, however long the server runs (every time it keeps is wide machine
// time, which never wraps):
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
//             new attempts a second, or when a request found no room, no key
//             pair in the budget, or its address's turn not come
//   ended:    the count decays within a second; the load holds kLoadHold past
//             its last sign
//   stranger: can make the server loaded: every new join then takes one
//             round trip more (the cookie), and a spoofed request nothing
// Answered requests (address, port and tag)
//   made:     by the acknowledgement of a new link
//   ended:    kAnsweredTime later
//   full:     past kMaxAnswered the oldest goes
//   stranger: repeats only its own answered requests, which it must hear;
//             a repeat passes the gate without a cookie, and takes its
//             address's turn like any other request
// Key-pair turns (each address asking for key pairs, and when its next
// turn is due)
//   made:     by a request for a key pair from an address not in the table;
//             its turn is due at once, behind every turn that fell due
//             before it. The turns fall due round by round, each address
//             once a round, the round as long as the budget takes to give
//             each address asking one key pair; each key pair the budget
//             gives is set aside at once for the turn due longest among the
//             addresses waiting for theirs (that asked since their turn fell
//             due, and within kTurnQuiet), and taken when that address asks
//             next, so an address that asks every few seconds (a client)
//             has its turn within (addresses asking) /
//             kNewKeyPairsPerSecondInAll seconds and its resend interval,
//             however fast or slowly the others ask. Key pairs no waiting
//             address needs go to addresses a turn or two ahead of their
//             round (an address's own burst): alone, an address asks as it
//             always could
//   ended:    kTurnWindow after its address last asked
//   full:     kTurnSources addresses: a newcomer takes the place of the
//             address whose turn is furthest off, if that is not due yet
//             (it was served lately, and loses no turn), else of the one
//             heard least lately, if quiet for kTurnQuiet; with neither,
//             the newcomer is not counted and its request goes unanswered
//   stranger: gets a turn a round for each address it asks from (an IPv6
//             /64 is one address), and only for addresses that hear their
//             cookies while the server is loaded; asking faster buys none,
//             and an address new to the table waits behind every turn due
//             before it, so no flood puts itself ahead of a client that is
//             waiting. With more than kTurnSources addresses asking every
//             few seconds, newcomers find the table full of turns not yet
//             taken, and get places only as they free (a turn taken or an
//             address gone quiet), first come first served
// Key pairs set aside (one at most for each turn)
//   made:     as the budget gives a key pair while a turn due and waiting
//             has none, for the turn due longest: the budget goes on giving
//             while they wait for their addresses, so that it never stands
//             full while turns wait for addresses that ask every few seconds
//   ended:    taken by its address's next request; given back to the budget
//             (for the next turn waiting) once its address has been quiet
//             kTurnQuiet, or its turn is forgotten or gives its place; the
//             latest due goes to a turn due before it whose address asks
//             and finds none (it was not waiting when the budget gave), so
//             the order of the turns holds whatever the addresses' pace
//   full:     every turn due and waiting holds one: the budget keeps what it
//             gives next (its second at most) for whoever asks first
//   stranger: has one only for a turn of its own that is due, so no more
//             than its turns give it; one it leaves untaken goes back after
//             kTurnQuiet. Addresses that keep theirs and then ask at once
//             have kKeyPairsMadeAtOnce made in that frame and
//             kKeyPairsMadePerSecond a second after (a frame counts them
//             against its one reading of the clock, see BeginFrame); the
//             others keep theirs (they asked) and take them as they ask
//             again
// Waiting links (their rules; the links are the resolvers')
//   made:     by an admitted new attempt on its address's turn
//   ended:    by its verify (the client is seated), its lapse, or room made
//   full:     (the connection settings' maxWaitingLinks, a minimum life of
//             the budget's key pairs and a second's burst more, so that room
//             holds back no turn) the address holding the most gives its
//             oldest link once that is past its minimum life; without such a
//             link none is made, and the server counts itself loaded
//   stranger: a link it got lives until its verify is overdue, but only
//             its minimum life once room is wanted; it holds at most
//             kMaxWaitingLinksPerSource of them at an address
//
// Frame thread only.
class JoinAdmission
{
public:
    // Links waiting for their verify from one IP address (in all, see the
    // connection settings).
    static constexpr size_t kMaxWaitingLinksPerSource = 2;
    // New key pairs all addresses get together a second, at once and then a
    // second (besides those set aside for turns, which it gave before). A
    // key pair costs 0.35 to 0.39 ms of one processor (up to 0.68 ms in a
    // busy spell of a shared machine; key_pair_bench on an Intel Xeon of
    // family 6, model 167, at 2.6 GHz under KVM): the budget spends one and
    // a half hundredths of one on strangers (under three in a busy spell),
    // and gives each of kTurnSources addresses asking its turn within 26 s,
    // inside a client's 40-s attempt.
    static constexpr unsigned kNewKeyPairsPerSecondInAll = 40;
    // Key pairs made in one frame and then a second, set-aside ones
    // included: addresses that kept theirs and ask together wait a frame's
    // stall no longer than the budget's own second would (40 key pairs
    // took 14 to 21 ms on that machine, key_pair_bench's burst frame, the
    // rest of the frame's work coming on top), and are made theirs over the
    // seconds that follow. Above the budget's pace, so only such a burst
    // ever meets it.
    static constexpr unsigned kKeyPairsMadeAtOnce = kNewKeyPairsPerSecondInAll;
    static constexpr unsigned kKeyPairsMadePerSecond = 2 * kNewKeyPairsPerSecondInAll;
    // Addresses whose turns are kept at once, and how long an address that
    // stopped asking keeps its turn: past a client's resend interval, and a
    // lost request.
    static constexpr size_t kTurnSources = 1024;
    static constexpr int kTurnWindow = 10000;
    // An address quiet this long gives its place to a newcomer when the
    // table is full, and the key pair set aside for it back to the budget:
    // a client asks every four seconds.
    static constexpr int kTurnQuiet = 5000;
    // New attempts a second beyond which the server is loaded: a LAN's or a
    // game's clients join a few a second at most.
    static constexpr unsigned kLoadedAttemptsPerSecond = 24;
    // The load lasts this long past its last sign.
    static constexpr int kLoadHold = 5000;
    // A cookie names the span it was made in and holds for that one and the
    // next.
    static constexpr int kCookieSpan = 30000;
    // Addresses whose key pairs a second are counted at once; the least
    // lately heard gives way.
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
    // Called as each frame begins, before its requests: the key pairs made
    // within one frame are counted against this one reading of the clock,
    // and the pace of making gains only here. A key pair takes its own time
    // to make, so a frame whose requests each read the clock anew would earn
    // more of them by making them; the time they took counts from the next
    // frame.
    void BeginFrame();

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
        // The address's turn is not due, or turns due before it may still
        // take what the budget holds.
        KEY_PAIR_NOT_ITS_TURN,
        // The budget is spent.
        KEY_PAIR_BUDGET,
        // The table of turns is full of turns not yet taken.
        KEY_PAIR_NO_PLACE,
    };
    // Whether a new attempt from the source may have a key pair made now, by
    // its address's turn and the budget, the address's own rate left out;
    // counts the address among those asking, and nothing else.
    KeyPairVerdict CheckKeyPair(IPVNetworkAddress const& source);
    // The same with the address's own rate, and the key pair counted when
    // granted: its address's next turn falls due a round later.
    KeyPairVerdict AllowKeyPair(IPVNetworkAddress const& source);
    // Addresses holding turns, and whether the source's address holds one.
    size_t GetTurnCount() const { return m_turns.size(); }
    // Key pairs set aside for turns and not yet taken, and whether one is
    // the source's address's.
    size_t GetSetAsideCount() const { return m_setAside.size(); }
    bool HoldsSetAside(IPVNetworkAddress const& source) const
    {
        auto const turn = m_turns.find(KeyOf(source, false));
        return turn != m_turns.end() && turn->second->setAside;
    }
    bool HoldsTurn(IPVNetworkAddress const& source) const { return m_turns.count(KeyOf(source, false)) != 0; }

    // Whether two sources are one address as every rule here counts them:
    // the port left out, and an IPv6 address taken by its /64.
    static bool IsSameAddress(IPVNetworkAddress const& a, IPVNetworkAddress const& b)
    {
        return KeyOf(a, false) == KeyOf(b, false);
    }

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
    // time `now`, `capacity` of them at most. An address at its limit gives
    // its own oldest link; a full table, the oldest link of the address
    // holding the most, when that is more than `source` holds, else
    // `source`'s own oldest. Only a link past `minimumLife` since its first
    // answer is closed: its client's verify, and the resends of it, come
    // within that.
    static Room FindRoom(std::vector<WaitingLinkView> const& links, IPVNetworkAddress const& source, int now,
                         int minimumLife, size_t capacity);

private:
    // The family and address bytes, and with `port` the port: sources told
    // apart by address alone (an IPv6 address by its /64, which one host
    // holds whole), or by endpoint.
    using SourceKey = std::array<uint8_t, 26>;
    static SourceKey KeyOf(IPVNetworkAddress const& source, bool port);
    uint32_t CookieOf(IPVNetworkAddress const& source, uint32_t span) const;
    static uint32_t CookieSpanNow();
    void CountAttempt(int64_t now);

    struct Turn
    {
        SourceKey key;
        // When its next turn is due, and the round its address last asked
        // in, in millionths of a round; when it last asked.
        uint64_t due = 0;
        uint64_t heardRound = 0;
        int64_t heard = 0;
        // A key pair of the budget's waits for its address.
        bool setAside = false;
    };
    using TurnList = std::list<Turn>;
    // Moves the rounds on to `now`, gives back the key pairs set aside for
    // addresses gone quiet, and forgets the addresses quiet past the window.
    void AdvanceTurns(int64_t now);
    // The address's turn, its asking noted; end() when the table had no
    // place for it.
    TurnList::iterator NoteAsker(SourceKey const& key, int64_t now);
    bool MakeTurnPlace(int64_t now);
    void ForgetTurn(TurnList::iterator turn);
    // Adds what the budget gave since it was last looked at, sets it aside
    // for the turns due and waiting (those due longest first), and keeps the
    // rest up to the budget's second.
    void GiveBudget(int64_t now);
    // Whether a key pair may be made now by the pace of making, as the
    // frame began.
    bool MayMakeNow() const;
    KeyPairVerdict CheckTurn(TurnList::iterator turn);
    void SetAside(TurnList::iterator turn);
    // Its key pair set aside neither given back nor taken yet (the caller
    // does either).
    void Unset(Turn& turn);
    void GiveBack(Turn& turn);
    // Whether the turn's address asked since its turn fell due, and lately.
    static bool Waits(Turn const& turn, int64_t now);

    struct Answered
    {
        SourceKey key;
        uint32_t tag = 0;
        int64_t time = 0;
    };

    bool m_hasSecret = false;
    std::array<uint8_t, 20> m_secret{};
    // New attempts in the current second and the one before it, and when
    // the load last showed.
    int64_t m_attemptSecond = 0;
    uint32_t m_attemptsThisSecond = 0;
    uint32_t m_attemptsLastSecond = 0;
    bool m_everLoaded = false;
    int64_t m_loadSeen = 0;
    // Oldest first, and looked up by address, port and tag.
    std::deque<Answered> m_answered;
    std::map<std::pair<SourceKey, uint32_t>, int64_t> m_answeredIndex;
    SourceRateLimiter m_perSource;
    // Thousandths of a key pair that may still be made in this frame, and
    // the clock's reading as the frame began.
    uint64_t m_makingCredit = 0;
    int64_t m_makingTime = 0;
    // Thousandths of a key pair the budget holds, not set aside.
    uint64_t m_budgetCredit = 0;
    int64_t m_budgetTime = 0;
    bool m_budgetStarted = false;
    // The rounds gone by since the table was made, in millionths, and the
    // turns an address may take ahead of its round when nobody waiting needs
    // them (its own burst of key pairs).
    uint64_t m_round = 0;
    uint64_t m_turnsAhead = 0;
    int64_t m_roundTime = 0;
    bool m_roundStarted = false;
    // The turns, least lately heard first; by address; and by when each is
    // due (then by address).
    TurnList m_heardOrder;
    std::map<SourceKey, TurnList::iterator> m_turns;
    std::map<std::pair<uint64_t, SourceKey>, TurnList::iterator> m_dueOrder;
    // The turns holding a key pair set aside, by when their addresses last
    // asked, and by when they were due (each then by address).
    std::map<std::pair<int64_t, SourceKey>, TurnList::iterator> m_setAside;
    std::map<std::pair<uint64_t, SourceKey>, TurnList::iterator> m_setAsideByDue;
};

} // namespace GAME
