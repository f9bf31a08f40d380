#!/usr/bin/env bash
# Measures whether a sample client joins a sample server on 127.0.0.1 while a
# sample-host stranger floods the server with requests renamed every time,
# from many addresses of 127.1.0.0/16, and what the flood costs the server's
# processor. For each flood, one server and one flood run through all the
# tries: each try is a fresh client, ended once the server has it in its game
# or it has given up; then it leaves. Prints a line per try, then a line per
# flood: joins, and the server's processor time a second over twenty seconds
# of the flood before the first client came, and over the tries (its frames
# included: the first flood, "0", is none, for the frames' own share).
#   FloodJoin.sh <sample-host> <work folder> [tries] [floods]
# A flood is "<addresses>:<milliseconds between each address's requests>",
# with ":follow" when each address asks again under every cookie a loaded
# server answers with; default "0 50:1250 300:300 1000:1000" (none, then 40,
# 1000 and 1000 a second); tries default to 10.
set -u

host=$1
work=$2
tries=${3:-10}
floods=${4:-0 50:1250 300:300 1000:1000}
# A client gives up 40 s after its first request; its LAN query and data
# come first.
try_seconds=75
clock_ticks=$(getconf CLK_TCK)

# The processor time the process has used, in ticks.
cpu_ticks() {
    awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0
}

# Waits (bounded) for a line matching the pattern in the file.
wait_for() {
    local file=$1 pattern=$2
    for _ in $(seq 1 600); do
        grep -q "$pattern" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

for flood in $floods; do
    dir=$work/flood-${flood//:/-}
    rm -rf "$dir"
    mkdir -p "$dir"
    addresses=${flood%%:*}
    rest=${flood#*:}
    every=${rest%%:*}
    follow=
    [[ $flood == *:follow ]] && follow=--flood-follows-cookies
    # The server's session outlasts the tries' players: it is ended here.
    "$host" --serve --clients $((tries + 1)) --frames 1000000 --seconds $((tries * (try_seconds + 10) + 60)) \
        --work "$dir/server" </dev/null >"$dir/server.out" 2>&1 &
    server=$!
    if ! wait_for "$dir/server.out" 'lan server: serving on'; then
        echo "flood $flood: the server did not start"
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
        continue
    fi
    stranger=
    if [ "$addresses" != 0 ]; then
        mkfifo "$dir/stranger.in"
        # shellcheck disable=SC2086
        "$host" --stranger 127.0.0.1 --flood "$addresses" --flood-every "$every" $follow --until-input-ends \
            --frames 1000000 --seconds $((tries * (try_seconds + 10) + 60)) --work "$dir/stranger" \
            <"$dir/stranger.in" >"$dir/stranger.out" 2>&1 &
        stranger=$!
        exec 5>"$dir/stranger.in"
        wait_for "$dir/stranger.out" 'lan stranger: flooding'
    fi
    # The flood settles, then runs alone a while.
    sleep 5
    cpu_alone=$(cpu_ticks "$server")
    sleep 20
    cpu_alone=$((($(cpu_ticks "$server") - cpu_alone) * 1000 / clock_ticks / 20))
    cpu_start=$(cpu_ticks "$server")
    wall_start=$(date +%s%N)
    joins=0
    for try in $(seq 1 "$tries"); do
        before=$(grep -c 'log: Enabled Host' "$dir/server.out")
        started=$(date +%s%N)
        "$host" --join 127.0.0.1 --chat-lines 1 --frames 1000000 --seconds $try_seconds --work "$dir/client$try" \
            </dev/null >"$dir/client$try.out" 2>&1 5>&- &
        client=$!
        joined=
        for _ in $(seq 1 $((try_seconds * 10))); do
            if [ "$(grep -c 'log: Enabled Host' "$dir/server.out")" -gt "$before" ]; then
                joined=$((($(date +%s%N) - started) / 100000000))
                break
            fi
            kill -0 "$client" 2>/dev/null || break
            sleep 0.1
        done
        # A client that got in chats its line and leaves by itself.
        for _ in $(seq 1 300); do
            kill -0 "$client" 2>/dev/null || break
            sleep 0.1
        done
        kill "$client" 2>/dev/null
        wait "$client" 2>/dev/null
        if [ -n "$joined" ]; then
            joins=$((joins + 1))
            echo "flood $flood try $try: joined in $((joined / 10)).$((joined % 10)) s"
        else
            echo "flood $flood try $try: failed: $(grep -E 'lan client: (event|log:)' "$dir/client$try.out" | tail -1)"
        fi
    done
    cpu_end=$(cpu_ticks "$server")
    wall_end=$(date +%s%N)
    if [ -n "$stranger" ]; then
        exec 5>&-
        wait "$stranger" 2>/dev/null
    fi
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    wall_ms=$(((wall_end - wall_start) / 1000000))
    cpu_ms=$(((cpu_end - cpu_start) * 1000 / clock_ticks))
    echo "flood $flood: $joins of $tries joined; server processor $cpu_alone ms a second before the clients," \
        "$((cpu_ms * 1000 / (wall_ms > 0 ? wall_ms : 1))) ms a second over the tries' $((wall_ms / 1000)) s;" \
        "$(grep -ho 'flood: .*' "$dir/stranger.out" 2>/dev/null | tail -1)"
done
