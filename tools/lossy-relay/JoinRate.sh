#!/usr/bin/env bash
# Measures how often a sample client joins a sample server through the seeded
# lossy relay on 127.0.0.2, as LanPlay.sh's lossy scenario sets them up: for
# each loss rate, one try per seed (1, 2, ...), each with a fresh relay,
# server and client, ended once the server has the client in its game or the
# client has given up. Prints a line per try, then joins per rate.
#   JoinRate.sh <sample-host> <lossy-relay> <work folder> [rates] [tries] [stranger options]
# Rates are percentages of the datagrams of every path the relay drops
# (default "20 35 50"); tries per rate default to 10. The relay also doubles
# and holds back a tenth each, and drops the first datagram of each path.
# Stranger options, when given, start a sample-host stranger beside each try
# that asks the server itself (not through the relay) from before the client
# starts, e.g. "--flood 9 --flood-every 660 --flood-follows-cookies": nine
# addresses renaming every 0.66 s, asking again under each cookie.
# Every try is bounded by the sides' --seconds and the waits here.
set -u

host=$1
relay=$2
work=$3
rates=${4:-20 35 50}
tries=${5:-10}
stranger_options=${6:-}
# A client gives up 40 s after its first request; its LAN query comes first.
try_seconds=90

# One try: prints "joined in <seconds> s", counted from the client's start
# (its data set and level load first, and its first request leaves after the
# request interval) to the server enabling it in its game, or "failed: <what
# the client last said>". What the client says of itself does not count: the
# server's seat does.
try_join() {
    local rate=$1 seed=$2 dir=$3 relay_pid server client stranger= started joined=
    rm -rf "$dir"
    mkdir -p "$dir"
    mkfifo "$dir/relay.in"
    "$relay" --listen 127.0.0.2 --server 127.0.0.1 --ports 42805,42852-42872 --seed "$seed" --drop "$rate" \
        --duplicate 10 --hold 10 --drop-first 1 --seconds $((try_seconds + 30)) <"$dir/relay.in" >"$dir/relay.out" 2>&1 &
    relay_pid=$!
    exec 4>"$dir/relay.in"
    "$host" --serve --reachable-at 127.0.0.2 --frames 1000000 --seconds $((try_seconds + 20)) --work "$dir/server" \
        </dev/null >"$dir/server.out" 2>&1 4>&- &
    server=$!
    for _ in $(seq 1 300); do
        grep -q 'lan server: serving on' "$dir/server.out" 2>/dev/null && break
        sleep 0.1
    done
    if [ -n "$stranger_options" ]; then
        mkfifo "$dir/stranger.in"
        # shellcheck disable=SC2086
        "$host" --stranger 127.0.0.1 $stranger_options --until-input-ends --frames 1000000 \
            --seconds $((try_seconds + 20)) --work "$dir/stranger" <"$dir/stranger.in" >"$dir/stranger.out" 2>&1 4>&- &
        stranger=$!
        exec 5>"$dir/stranger.in"
        # The strangers' links come and go before the client asks.
        for _ in $(seq 1 300); do
            grep -q 'lan stranger: flooding' "$dir/stranger.out" 2>/dev/null && break
            sleep 0.1
        done
        sleep 3
    fi
    started=$(date +%s%N)
    "$host" --join 127.0.0.2 --frames 1000000 --seconds $try_seconds --work "$dir/client" \
        </dev/null >"$dir/client.out" 2>&1 4>&- 5>&- &
    client=$!
    for _ in $(seq 1 $((try_seconds * 10))); do
        if grep -q 'log: Enabled Host' "$dir/server.out" 2>/dev/null; then
            joined=$((($(date +%s%N) - started) / 100000000))
            break
        fi
        kill -0 "$client" 2>/dev/null || break
        sleep 0.1
    done
    kill "$client" "$server" 2>/dev/null
    wait "$client" "$server" 2>/dev/null
    if [ -n "$stranger" ]; then
        exec 5>&-
        wait "$stranger" 2>/dev/null
    fi
    exec 4>&-
    wait "$relay_pid" 2>/dev/null
    if [ -n "$joined" ]; then
        echo "joined in $((joined / 10)).$((joined % 10)) s"
    else
        echo "failed: $(grep -E 'lan client: (event|log:)' "$dir/client.out" | tail -1)"
    fi
}

declare -A joins
for rate in $rates; do
    joins[$rate]=0
    for seed in $(seq 1 "$tries"); do
        outcome=$(try_join "$rate" "$seed" "$work/drop$rate-seed$seed")
        echo "drop $rate % seed $seed: $outcome"
        [[ $outcome == joined* ]] && joins[$rate]=$((joins[$rate] + 1))
    done
done
for rate in $rates; do
    echo "drop $rate %: ${joins[$rate]} of $tries joined"
done
