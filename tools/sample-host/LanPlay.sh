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
#   killed    the client is killed once it has the actor; the server, its
#             clock stepped a second a frame, drops it when its heartbeats
#             go unanswered
#   display   the join with the server in a window showing its network
#             display, which draws the session's traffic
#   two-clients  a second client joins once the first is in; each makes an
#             actor of its own and gets the other's, passed on by the server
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
server_log_refuse=()
client_code=0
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
    server_args+=(--password secret)
    client_args+=(--password wrong --expect-reject Password)
    client_expect=('event 58 "Password" flag true')
    server_expect=('log: Rejecting connection from client 127.0.0.1:[0-9]+, reason: Password')
    ;;
full)
    server_args+=(--max-players 1)
    client_args+=(--expect-reject GameFull)
    client_expect=('event 58 "GameFull" flag true')
    server_expect=('reason: GameFull')
    ;;
level)
    client_args+=(--player-level 30 --expect-reject PlayerLevel)
    client_expect=('event 58 "PlayerLevel" flag true')
    server_expect=('reason: PlayerLevel')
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
    relay_args=(--listen 127.0.0.2 --server 127.0.0.1 --ports 42805,42852-42872 --seed "${LAN_PLAY_SEED:-5}"
        --drop 20 --duplicate 10 --hold 10 --drop-first 1 --seconds 300)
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

# Waits (bounded) until the file has a line matching the pattern.
wait_for() {
    local file=$1 pattern=$2 process=$3
    for _ in $(seq 1 1500); do
        grep -Eq "$pattern" "$file" 2>/dev/null && return 0
        kill -0 "$process" 2>/dev/null || { grep -Eq "$pattern" "$file" 2>/dev/null; return; }
        sleep 0.1
    done
    return 1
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
"$host" "${server_args[@]}" >"$work/server.out" 2>&1 4>&- &
server=$!
if ! wait_for "$work/server.out" 'lan server: serving on' "$server"; then
    kill "$server" 2>/dev/null
    wait "$server"
    cat "$work/server.out"
    if [ -n "$relay_pid" ]; then
        exec 4>&-
        wait "$relay_pid"
    fi
    echo "LanPlay.sh: the server did not start" >&2
    exit 1
fi
"$host" "${client_args[@]}" >"$work/client.out" 2>&1 4>&- &
client=$!
if [ "$client_code" = killed ]; then
    wait_for "$work/client.out" 'replicated from host 0' "$client"
    kill -KILL "$client" 2>/dev/null
fi
second=
# The clients of a machine share its control port, and only the latest to
# bind it hears it: the second client starts once the first is in.
if [ ${#second_args[@]} -gt 0 ] && wait_for "$work/client.out" 'ClientReadyPacket sent' "$client"; then
    "$host" "${second_args[@]}" >"$work/second.out" 2>&1 &
    second=$!
fi
wait "$client"
client_rc=$?
second_rc=0
[ -n "$second" ] && { wait "$second"; second_rc=$?; }
wait "$server"
server_rc=$?
if [ -n "$relay_pid" ]; then
    exec 4>&-
    wait "$relay_pid"
fi

sed 's/^/client| /' "$work/client.out"
[ -n "$second" ] && sed 's/^/second| /' "$work/second.out"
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
check client "$work/client.out" "${client_expect[@]}"
check server "$work/server.out" "${server_expect[@]}"
if [ ${#second_args[@]} -gt 0 ]; then
    check "second client" "$work/second.out" "${second_expect[@]}"
    if [ -z "$second" ] || [ "$second_rc" -ne 0 ]; then
        echo "LanPlay.sh: the second client did not start or exited with $second_rc" >&2
        failed=1
    fi
fi
[ -n "$relay_pid" ] && check relay "$work/relay.out" "${relay_expect[@]}"
for pattern in "${server_refuse[@]}"; do
    if grep -Eq "$pattern" "$work/server.out"; then
        echo "LanPlay.sh: the server printed: $pattern" >&2
        failed=1
    fi
done
for pattern in "${server_log_refuse[@]}"; do
    if grep -Eq "$pattern" "$work/server/log.html"; then
        echo "LanPlay.sh: the server logged: $pattern" >&2
        failed=1
    fi
done
if [ "$client_code" != killed ] && [ "$client_rc" -ne 0 ]; then
    echo "LanPlay.sh: the client exited with $client_rc" >&2
    failed=1
fi
if [ "$server_rc" -ne 0 ]; then
    echo "LanPlay.sh: the server exited with $server_rc" >&2
    failed=1
fi
exit $failed
