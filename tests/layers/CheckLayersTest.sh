#!/usr/bin/env bash
# The layer check on small trees made here: clean, then each kind of fault.
# Run by CTest as
#   CheckLayersTest.sh <scripts/check-layers> <scratch folder>
set -uo pipefail

check="$1"
work="$2"
failures=0

# A clean tree: every folder includes only what its table line allows.
make_tree() {
    local dir="$work/$1"
    rm -rf "$dir"
    mkdir -p "$dir/cmake" "$dir/platform" "$dir/core" "$dir/graphics" "$dir/scene" "$dir/world" "$dir/engine" \
        "$dir/plugins/device" "$dir/tests/world"
    cat >"$dir/cmake/layers.txt" <<'TABLE'
# A made-up table.
group services: engine/EngineAccess.h engine/Options.h

platform: <os>
core: platform/ <zlib.h>
graphics: core/ platform/ @services
scene: graphics/ core/ platform/ @services
world: scene/ graphics/ core/ platform/ @services
engine: *
plugins: <os> core/ graphics/Render*.h
TABLE
    printf '#include "platform/Files.h"\n#include <unistd.h>\n#include <sys/mman.h>\n#include <vector>\n' >"$dir/platform/Files.cpp"
    printf '#pragma once\n#include <cstddef>\n' >"$dir/platform/Files.h"
    printf '#include "core/Log.h"\n#include "platform/Files.h"\n#include <zlib.h>\n#include <stdio.h>\n' >"$dir/core/Log.cpp"
    printf '#pragma once\n#include <string>\n' >"$dir/core/Log.h"
    printf '#include "graphics/Canvas.h"\n#include "core/Log.h"\n#include "engine/EngineAccess.h"\n' >"$dir/graphics/Canvas.cpp"
    printf '#pragma once\n#include "core/Log.h"\n' >"$dir/graphics/Canvas.h"
    printf '#pragma once\n#include "graphics/Canvas.h"\n' >"$dir/graphics/RenderDevice.h"
    printf '#pragma once\n#include "graphics/Canvas.h"\n#include "engine/Options.h"\n' >"$dir/scene/Camera.h"
    printf '#pragma once\n#include "scene/Camera.h"\n  #  include "core/Log.h"\n' >"$dir/world/Entity.h"
    printf '#include "world/Entity.h"\n#include "platform/Files.h"\n' >"$dir/engine/Engine.cpp"
    printf '#pragma once\n' >"$dir/engine/EngineAccess.h"
    printf '#pragma once\n' >"$dir/engine/Options.h"
    printf '#include "graphics/RenderDevice.h"\n#include <dlfcn.h>\n' >"$dir/plugins/device/Device.cpp"
    # Tests may include anything.
    printf '#include "world/Entity.h"\n#include <sys/socket.h>\n' >"$dir/tests/world/EntityTest.cpp"
    echo "$dir"
}

# add <file> <line>: one more line in a file of the tree being made.
add() { printf '%s\n' "$2" >>"$tree/$1"; }

# Each case: its name, what it does to a clean tree, the exit status and a line
# the check's output must hold.
cases=(
    "clean tree" ":"
    0 "OK: 13 files, 23 includes"

    "graphics including scene" "add graphics/Canvas.cpp '#include \"scene/Camera.h\"'"
    1 "graphics/Canvas.cpp:4: graphics/ may not include scene/Camera.h (graphics/ may include core/ platform/ @services)"

    "the engine beyond its services" "add world/Entity.h '#include \"engine/Engine.h\"'"
    1 "world/Entity.h:4: world/ may not include engine/Engine.h (world/ may include scene/ graphics/ core/ platform/ @services)"

    "an operating-system header outside platform" "add core/Log.cpp '#include <pthread.h>'"
    1 "core/Log.cpp:5: core/ may not include <pthread.h> (operating-system headers only in platform/ plugins/; third-party headers of core/: <zlib.h>)"

    "a third-party header its folder is not built over" "add graphics/Canvas.h '#include <zlib.h>'"
    1 "graphics/Canvas.h:3: graphics/ may not include <zlib.h> (operating-system headers only in platform/ plugins/; third-party headers of graphics/: none)"

    "a plug-in beyond its interface" "add plugins/device/Device.cpp '#include \"graphics/Canvas.h\"'"
    1 "plugins/device/Device.cpp:3: plugins/ may not include graphics/Canvas.h (plugins/ may include <os> core/ graphics/Render*.h)"

    "named exceptions" "add scene/Camera.h '#include \"world/Entity.h\"'
        add core/Log.cpp '#include <pthread.h>'
        add cmake/layers.txt 'except scene/Camera.h -> world/Entity.h: the camera follows an entity'
        add cmake/layers.txt 'except core/Log.cpp -> <pthread.h>: the log names its thread'"
    0 "OK: 13 files, 25 includes"

    "an exception that matches no include" "add cmake/layers.txt 'except scene/Camera.h -> world/Entity.h: the camera follows an entity'"
    1 "cmake/layers.txt:11: stale exception scene/Camera.h -> world/Entity.h: it matches no refused include"

    "an exception for an include the rules allow" "add cmake/layers.txt 'except world/Entity.h -> scene/Camera.h: allowed anyway'"
    1 "cmake/layers.txt:11: stale exception world/Entity.h -> scene/Camera.h: it matches no refused include"

    "an exception without its arrow and reason" "add cmake/layers.txt 'except scene/Camera.h world/Entity.h'"
    1 "cmake/layers.txt:11: an exception reads \"except <file> -> <header>: <why>\""

    "a file opened by a path outside platform" "add core/Log.cpp 'std::FILE* log = std::fopen(name, \"w\");'
        add engine/Engine.cpp '    std::ofstream dump(name); // std::fopen in a comment is no open'
        add world/Entity.h 'inline bool Make(char const* p) { return std::filesystem::create_directories(p); }'"
    1 "FAILED: 3 layer errors in 13 files, 23 includes"

    "files opened by a path in platform and the tests" "add platform/Files.cpp 'int Open(char const* p) { return ::open(p, O_RDONLY); }'
        add tests/world/EntityTest.cpp 'std::ofstream out(\"x\");'"
    0 "OK: 13 files, 23 includes"

    # In a checkout only tracked files count.
    "an untracked file in a checkout" "git -C \"\$tree\" init -q && git -C \"\$tree\" add -A
        add graphics/Stray.cpp '#include \"world/Entity.h\"'"
    0 "OK: 13 files, 23 includes"

    "the same file tracked" "git -C \"\$tree\" init -q
        add graphics/Stray.cpp '#include \"world/Entity.h\"'
        git -C \"\$tree\" add -A"
    1 "graphics/Stray.cpp:1: graphics/ may not include world/Entity.h (graphics/ may include core/ platform/ @services)"
)

for ((i = 0; i < ${#cases[@]}; i += 4)); do
    name="${cases[i]}" status="${cases[i + 2]}" wanted="${cases[i + 3]}"
    tree=$(make_tree "case$((i / 4))")
    eval "${cases[i + 1]}"
    output="$("$check" "$tree" 2>&1)"
    result=$?
    if [ "$result" -ne "$status" ] || ! grep -qxF -- "$wanted" <<<"$output"; then
        echo "FAIL $name: exit $result (wanted $status), output:"
        sed 's/^/    /' <<<"$output"
        echo "  wanted the line: $wanted"
        failures=$((failures + 1))
    else
        echo "ok   $name: $(tail -n 1 <<<"$output")"
    fi
done

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
