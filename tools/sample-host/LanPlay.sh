#!/usr/bin/env bash
# Plays one LAN session between two sample hosts on 127.0.0.1 and checks what
# each side printed: a server (--serve) and a client (--join 127.0.0.1), each
# a process of its own since an engine is one per process.
#   LanPlay.sh <sample-host> <work folder> <scenario> [<lossy-relay>]
# Scenarios:
#   join      the client finds the server, joins, gets the server's actor,
#             chats and leaves
#   password  a wrong password is refused with "Password"
#   full      a server of one player refuses with "GameFull"
#   level     a level-30 player is refused by a level-10 game with "PlayerLevel"
#             (in these three the server expects the refusal: it ends when
#             this script closes its input, once the client had its refusal)
#   unrefused a server that expects to refuse with "Password", its input
#             already at its end and no client coming: it waits the four
#             seconds its run may take for the refusal, then fails saying so
#   killed    the client is killed once it has the actor; the server, its
#             clock stepped a second a frame, drops it when its heartbeats
#             go unanswered
#   display   the join with the server in a window showing its network
#             display, which draws the session's traffic
#   two-clients  a second client joins once the first is in; each makes an
#             actor of its own and gets the other's, passed on by the server
#   stranger  a game of two seats, its own player's and one more: a stranger
#             (sample-host --stranger) asks to join at a level the game
#             refuses, and from three addresses every half second as a player
#             it admits, under a new tag each time, never verifying; the
#             server acknowledges them all, and a request takes no seat, so
#             the client, coming while they ask, takes the free one, and the
#             stranger's requests are refused as full from then on. The
#             stranger and the client stay until this script closes their
#             input; only the player's departure ends the server's session
#   flood     a stranger floods the server with a thousand requests a second
#             from 300 addresses, each under a new tag and as a player the
#             game admits, never hearing the answers, from before the client
#             comes until this script closes its input: the server, loaded,
#             answers them with cookies, and the client, asking again under
#             its own, joins, chats and leaves
#   lossy     the join through a seeded lossy relay on 127.0.0.2 (the fourth
#             argument) that drops a fifth of the datagrams of every socket
#             of the pair, doubles and holds back others, and drops the first
#             datagram of each of the client's paths (its first LAN query and
#             its connection verify): the client still joins, gets the actor,
#             chats ten lines, and leaves with the server seeing its goodbye
# Each host bounds its own run (frames and seconds); the waits here are
# bounded too. Exits 0 when both sides did and printed what the scenario asks.
set -u

host=$1
work=$2
scenario=$3
rm -rf "$work"
mkdir -p "$work"

server_args=(--serve --frames 5000 --seconds 150 --work "$work/server")
client_args=(--join 127.0.0.1 --frames 5000 --seconds 150 --work "$work/client")
server_expect=()
client_expect=()
# Patterns a side must not print, and the server's log file must not hold.
server_refuse=()
client_refuse=()
server_log_refuse=()
client_code=0
# The server's exit: 0, or "fails" for a run that is to fail.
server_code=0
# Sides whose session lasts until this script closes their input.
server_input=
client_input=
# A stranger, for the scenario that has one.
stranger_args=()
stranger_expect=()
stranger_refuse=()
# What the stranger prints once it asks as its scenario wants.
stranger_ready='attempts acknowledged$'
# A second client, for the scenarios that have one.
second_args=()
second_expect=()
relay=
relay_args=()
relay_expect=()
case $scenario in
join)
    server_args+=(--net-heartbeat 200)
    client_args+=(--net-heartbeat 200)
    client_expect=('found "Sample LAN game" at 127.0.0.1:42805, version v1.1.9.3, ping [0-9]+ ms'
        'log: Sending Server connect request' 'log: Received Server Connect Ack Packet'
        'log: Client is assigned hostID 1' 'log: Sending ConnectionVerifyPacket'
        'ClientReadyPacket sent as host 1'
        'entity records/sample/statue.dbr \(id 0000[0-9a-f]{4}\) replicated from host 0 at \(232.0, 0.0, 0.0\)'
        '3 chat lines delivered and repeated by the server')
    server_expect=('log: Enabled Host    1' 'host table: host 0 link state 2 .* host 1 link state 2 ping [0-9]+ ms \([1-9][0-9]* heartbeats answered\)'
        'sent records/sample/statue.dbr to host 1'
        'chat "hello 1" from host 1 came with records/sample/statue.dbr'
        'log: Disconnecting Host    1 \(Disconnect requested by client\)'
        '[1-9][0-9]* packets delivered to the server.s controller, [1-9][0-9]* views, 3 chat lines, 3 entities made from them')
    # Nothing is lost on 127.0.0.1: what came with the verify is the client's.
    server_log_refuse=('tossed: the link' 'Re-requesting packets')
    ;;
password)
    server_args+=(--password secret --expect-reject Password)
    server_input=1
    client_args+=(--password wrong --expect-reject Password)
    client_expect=('event 58 "Password" flag true')
    server_expect=('log: Rejecting connection from client 127.0.0.1:[0-9]+, reason: Password')
    ;;
full)
    server_args+=(--max-players 1 --expect-reject GameFull)
    server_input=1
    client_args+=(--expect-reject GameFull)
    client_expect=('event 58 "GameFull" flag true')
    server_expect=('reason: GameFull')
    ;;
level)
    server_args+=(--expect-reject PlayerLevel)
    server_input=1
    client_args+=(--player-level 30 --expect-reject PlayerLevel)
    client_expect=('event 58 "PlayerLevel" flag true')
    server_expect=('reason: PlayerLevel')
    ;;
unrefused)
    server_args=(--serve --password secret --expect-reject Password --frames 1000000 --seconds 4 --work "$work/server")
    server_code=fails
    client_args=()
    server_expect=('no request was refused with "Password" before the run ended')
    ;;
display)
    server_args+=(--net-heartbeat 200 --window --net-display)
    client_args+=(--net-heartbeat 200)
    client_expect=('3 chat lines delivered and repeated by the server')
    # The panel, the strip and the bars of the frames that carried traffic.
    server_expect=('the network display drew ([3-9]|[1-9][0-9]+) rectangles in the last frame')
    ;;
lossy)
    relay=${4:?LanPlay.sh: the lossy scenario wants the lossy relay as its fourth argument}
    # Another seed through LAN_PLAY_SEED; a failure repeats with its seed.
    # Another loss rate through LAN_PLAY_DROP (a percentage), to explore:
    # the checks below hold for the fifth.
    relay_args=(--listen 127.0.0.2 --server 127.0.0.1 --ports 42805,42852-42872 --seed "${LAN_PLAY_SEED:-5}"
        --drop "${LAN_PLAY_DROP:-20}" --duplicate 10 --hold 10 --drop-first 1 --seconds 300)
    server_args=(--serve --reachable-at 127.0.0.2 --frames 200000 --seconds 240 --work "$work/server")
    # A view every frame, as a game sends its state: each gap a lost datagram
    # leaves is asked for again within a few round trips until it fills.
    client_args=(--join 127.0.0.2 --chat-lines 10 --frames 200000 --seconds 240 --work "$work/client")
    client_expect=('found "Sample LAN game" at 127.0.0.2:42805'
        'log: Received Server Connect Ack Packet \(tag=[0-9]+\) from 127.0.0.2:42805, connect to 127.0.0.2:'
        'log: Sending ConnectionVerifyPacket'
        'log: Connection -?[0-9]+: Sending packet 1 again: the peer has not answered on this link yet'
        'ClientReadyPacket sent as host 1'
        'entity records/sample/statue.dbr \(id 0000[0-9a-f]{4}\) replicated from host 0'
        '10 chat lines delivered and repeated by the server')
    server_expect=('log: Final connection to host: 127.0.0.2:' 'log: Enabled Host    1'
        'sent records/sample/statue.dbr to host 1'
        'log: Disconnecting Host    1 \(Disconnect requested by client\)'
        '[1-9][0-9]* packets delivered to the server.s controller, [1-9][0-9]* views, 10 chat lines, 10 entities made from them')
    server_refuse=('Lost Connection to Host')
    relay_expect=('lossy-relay: path 2: 127.0.0.1:4285[0-9] reaches the server as 127.0.0.2:'
        'datagrams relayed over [2-9] paths; [1-9][0-9]* dropped \([2-9] of them first ones\), [1-9][0-9]* doubled, [1-9][0-9]* held back')
    ;;
killed)
    server_args+=(--clock-step 1000)
    client_args+=(--chat-lines 1000000)
    client_code=killed
    server_expect=('log: Lost Connection to Host    1.  Disconnecting Host.'
        'log: \^ySending Packet of Type: RemoveClientPacket' 'the controller was told host 1 left')
    ;;
flood)
    # Its frames run while the flood is read: a bound in seconds alone.
    server_args=(--serve --frames 1000000 --seconds 150 --work "$work/server")
    client_args+=(--until-input-ends)
    client_input=1
    stranger_args=(--stranger 127.0.0.1 --flood 300 --flood-every 300 --until-input-ends --frames 1000000
        --seconds 150 --work "$work/stranger")
    stranger_ready='lan stranger: flooding from 300 addresses'
    stranger_expect=('flood: [1-9][0-9]* requests sent, [0-9]+ acknowledged, [1-9][0-9]* answered with a cookie, 0 asked again under one, 0 refused')
    client_expect=('log: The server is busy: asking again under its cookie'
        'log: The server answered on the connection: in the game as host [1-9]'
        'ClientReadyPacket sent as host [1-9]' '3 chat lines delivered and repeated by the server')
    # The flood's first requests, before it loaded the server, were promised
    # seats too: the client's host id is whichever was free.
    server_expect=('log: Answered a connect request \(tag=[0-9]+\) from 127\.1\.[0-9]+\.[0-9]+:[0-9]+ with a cookie'
        'log: Enabled Host    [1-9]'
        'log: Disconnecting Host    [1-9] \(Disconnect requested by client\)')
    server_refuse=('Lost Connection to Host')
    client_refuse=('event 29')
    ;;
stranger)
    server_args+=(--max-players 2)
    client_args+=(--until-input-ends)
    client_input=1
    stranger_args=(--stranger 127.0.0.1 --until-input-ends --frames 100000 --seconds 150 --work "$work/stranger")
    stranger_expect=('the request from 127.0.0.3 was refused with "PlayerLevel"'
        'the request from 127.0.0.4 \(tag [0-9]+\) was acknowledged, host id 1 promised; no verify follows'
        'the request from 127.0.0.5 \(tag [0-9]+\) was acknowledged, host id 1 promised; no verify follows'
        'the request from 127.0.0.6 \(tag [0-9]+\) was acknowledged, host id 1 promised; no verify follows'
        'the refused request had its refusal, and each admitted address had 3 attempts acknowledged'
        'the request from 127.0.0.[4-6] was refused with "GameFull": the game.s seats are taken'
        '127.0.0.4 asked under [0-9]+ tags: ([3-9]|[1-9][0-9]+) acknowledged, [0-9]+ refused with "GameFull", [0-9]+ not answered yet; none verified'
        '127.0.0.5 asked under [0-9]+ tags: ([3-9]|[1-9][0-9]+) acknowledged'
        '127.0.0.6 asked under [0-9]+ tags: ([3-9]|[1-9][0-9]+) acknowledged')
    stranger_refuse=('not the answer it was to have')
    client_expect=('log: Received Server Connect Ack Packet' 'ClientReadyPacket sent as host 1'
        '3 chat lines delivered and repeated by the server')
    server_expect=('log: Sending Connection Ack packet \(tag=[0-9]+\) to client 127.0.0.[4-6]:'
        'log: Enabled Host    1'
        'log: Disconnecting Host    1 \(Disconnect requested by client\)'
        '[1-9][0-9]* packets delivered to the server.s controller, [1-9][0-9]* views, 3 chat lines')
    server_refuse=('left before it verified' 'Lost Connection to Host' 'Enabled Host +[2-9]')
    ;;
two-clients)
    server_args+=(--clients 2)
    client_args+=(--clients 2 --chat-lines 1)
    second_args=(--join 127.0.0.1 --frames 5000 --seconds 150 --work "$work/second" --clients 2 --chat-lines 1)
    client_expect=('ClientReadyPacket sent as host 1' 'sent records/sample/statue.dbr to the server'
        'entity records/sample/statue.dbr \(id 2[0-9a-f]{7}\) replicated from host 0')
    second_expect=('ClientReadyPacket sent as host 2' 'sent records/sample/statue.dbr to the server'
        'entity records/sample/statue.dbr \(id 1[0-9a-f]{7}\) replicated from host 0')
    server_expect=('entity records/sample/statue.dbr \(id 1[0-9a-f]{7}\) replicated from host 1'
        'entity records/sample/statue.dbr \(id 2[0-9a-f]{7}\) replicated from host 2'
        'sent records/sample/statue.dbr to host 2 \(made by host 1\)'
        'sent records/sample/statue.dbr to host 1 \(made by host 2\)'
        'log: Disconnecting Host    2 \(Disconnect requested by client\)')
    ;;
*)
    echo "LanPlay.sh: unknown scenario $scenario" >&2
    exit 2
    ;;
esac

# Waits (bounded) until the file has at least `count` lines matching the
# pattern.
wait_for_count() {
    local file=$1 pattern=$2 count=$3 process=$4 found
    for _ in $(seq 1 1500); do
        found=$(grep -Ec "$pattern" "$file" 2>/dev/null)
        [ "${found:-0}" -ge "$count" ] && return 0
        kill -0 "$process" 2>/dev/null || break
        sleep 0.1
    done
    found=$(grep -Ec "$pattern" "$file" 2>/dev/null)
    [ "${found:-0}" -ge "$count" ]
}

# Waits (bounded) until the file has a line matching the pattern.
wait_for() {
    wait_for_count "$1" "$2" 1 "$3"
}

# Starts a side in the background, its output in `out`, with its standard
# input from `input` (a pipe this script holds open) or none. No side gets
# this script's ends of the pipes: a pipe whose writer lives on never ends.
start_side() {
    local out=$1 input=$2
    shift 2
    "$@" <"${input:-/dev/null}" >"$out" 2>&1 4>&- 5>&- 6>&- 7>&- &
}

relay_pid=
if [ -n "$relay" ]; then
    # The relay runs until its input ends: this script holds the pipe open.
    mkfifo "$work/relay.in"
    "$relay" "${relay_args[@]}" <"$work/relay.in" >"$work/relay.out" 2>&1 &
    relay_pid=$!
    exec 4>"$work/relay.in"
    if ! wait_for "$work/relay.out" 'lossy-relay: listening' "$relay_pid"; then
        exec 4>&-
        wait "$relay_pid"
        cat "$work/relay.out"
        echo "LanPlay.sh: the relay did not start" >&2
        exit 1
    fi
fi
server_in=
if [ -n "$server_input" ]; then
    server_in=$work/server.in
    mkfifo "$server_in"
fi
start_side "$work/server.out" "$server_in" "$host" "${server_args[@]}"
server=$!
[ -n "$server_in" ] && exec 5>"$server_in"
if ! wait_for "$work/server.out" 'lan server: serving on' "$server"; then
    kill "$server" 2>/dev/null
    exec 5>&-
    wait "$server"
    cat "$work/server.out"
    if [ -n "$relay_pid" ]; then
        exec 4>&-
        wait "$relay_pid"
    fi
    echo "LanPlay.sh: the server did not start" >&2
    exit 1
fi
# The stranger asks from before the client comes until this script closes
# its input: the client starts, and joins while it asks, once the stranger
# had its refusal and a few acknowledgements for each admitted address.
stranger=
stranger_rc=0
if [ ${#stranger_args[@]} -gt 0 ]; then
    mkfifo "$work/stranger.in"
    start_side "$work/stranger.out" "$work/stranger.in" "$host" "${stranger_args[@]}"
    stranger=$!
    exec 7>"$work/stranger.in"
    wait_for "$work/stranger.out" "$stranger_ready" "$stranger"
fi
client_in=
if [ -n "$client_input" ]; then
    client_in=$work/client.in
    mkfifo "$client_in"
fi
client=
if [ ${#client_args[@]} -gt 0 ]; then
    start_side "$work/client.out" "$client_in" "$host" "${client_args[@]}"
    client=$!
fi
[ -n "$client_in" ] && exec 6>"$client_in"
if [ "$client_code" = killed ]; then
    wait_for "$work/client.out" 'replicated from host 0' "$client"
    kill -KILL "$client" 2>/dev/null
fi
second=
# The second client starts once the first is in, so that each has the host id
# the checks name.
if [ ${#second_args[@]} -gt 0 ] && wait_for "$work/client.out" 'ClientReadyPacket sent' "$client"; then
    start_side "$work/second.out" "" "$host" "${second_args[@]}"
    second=$!
fi
# Once the player is in, the stranger's requests are refused as full: the
# seat was free for the player, and is the player's now. A flood goes on
# until the server has had the player's chat.
if [ -n "$stranger" ]; then
    if wait_for "$work/client.out" 'ClientReadyPacket sent' "$client"; then
        if [ "$scenario" = flood ]; then
            wait_for "$work/server.out" 'chat "hello 3"' "$server"
        else
            wait_for "$work/stranger.out" 'GameFull' "$stranger"
        fi
    else
        stranger_rc=started-too-late
    fi
    exec 7>&-
    wait "$stranger"
    rc=$?
    [ "$stranger_rc" = 0 ] && stranger_rc=$rc
fi
exec 6>&-
client_rc=0
[ -n "$client" ] && { wait "$client"; client_rc=$?; }
# A server that refuses its client ends once the client had its refusal.
exec 5>&-
second_rc=0
[ -n "$second" ] && { wait "$second"; second_rc=$?; }
wait "$server"
server_rc=$?
if [ -n "$relay_pid" ]; then
    exec 4>&-
    wait "$relay_pid"
fi

[ -n "$client" ] && sed 's/^/client| /' "$work/client.out"
[ -n "$second" ] && sed 's/^/second| /' "$work/second.out"
[ ${#stranger_args[@]} -gt 0 ] && [ -f "$work/stranger.out" ] && sed 's/^/stranger| /' "$work/stranger.out"
sed 's/^/server| /' "$work/server.out"
[ -n "$relay_pid" ] && sed 's/^/relay| /' "$work/relay.out"

failed=0
check() {
    local side=$1 file=$2
    shift 2
    local pattern
    for pattern in "$@"; do
        if ! grep -Eq "$pattern" "$file"; then
            echo "LanPlay.sh: the $side did not print: $pattern" >&2
            failed=1
        fi
    done
}
# Fails the run on any line of the file that matches one of the patterns;
# `what` says whose lines they are ("server printed").
refuse() {
    local what=$1 file=$2
    shift 2
    local pattern
    for pattern in "$@"; do
        if grep -Eq "$pattern" "$file"; then
            echo "LanPlay.sh: the $what: $pattern" >&2
            failed=1
        fi
    done
}
[ -n "$client" ] && check client "$work/client.out" "${client_expect[@]}"
check server "$work/server.out" "${server_expect[@]}"
if [ ${#second_args[@]} -gt 0 ]; then
    check "second client" "$work/second.out" "${second_expect[@]}"
    if [ -z "$second" ] || [ "$second_rc" -ne 0 ]; then
        echo "LanPlay.sh: the second client did not start or exited with $second_rc" >&2
        failed=1
    fi
fi
[ -n "$relay_pid" ] && check relay "$work/relay.out" "${relay_expect[@]}"
if [ ${#stranger_args[@]} -gt 0 ]; then
    check stranger "$work/stranger.out" "${stranger_expect[@]}"
    refuse "stranger printed" "$work/stranger.out" "${stranger_refuse[@]}"
    if [ "$stranger_rc" != 0 ]; then
        echo "LanPlay.sh: the stranger exited with $stranger_rc" >&2
        failed=1
    fi
fi
refuse "server printed" "$work/server.out" "${server_refuse[@]}"
[ -n "$client" ] && refuse "client printed" "$work/client.out" "${client_refuse[@]}"
refuse "server logged" "$work/server/log.html" "${server_log_refuse[@]}"
if [ "$client_code" != killed ] && [ "$client_rc" -ne 0 ]; then
    echo "LanPlay.sh: the client exited with $client_rc" >&2
    failed=1
fi
if [ "$server_code" = fails ] && [ "$server_rc" -eq 0 ]; then
    echo "LanPlay.sh: the server exited with 0; it was to fail" >&2
    failed=1
elif [ "$server_code" != fails ] && [ "$server_rc" -ne 0 ]; then
    echo "LanPlay.sh: the server exited with $server_rc" >&2
    failed=1
fi
exit $failed
