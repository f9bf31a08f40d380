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

# expect <case> <tree> <exit status> <line the output must hold, or "">
expect() {
    local name="$1" dir="$2" status="$3" wanted="$4"
    local output result
    output="$("$check" "$dir" 2>&1)"
    result=$?
    if [ "$result" -ne "$status" ] || { [ -n "$wanted" ] && ! grep -qxF -- "$wanted" <<<"$output"; }; then
        echo "FAIL $name: exit $result (wanted $status), output:"
        sed 's/^/    /' <<<"$output"
        [ -n "$wanted" ] && echo "  wanted the line: $wanted"
        failures=$((failures + 1))
    else
        echo "ok   $name: $(tail -n 1 <<<"$output")"
    fi
}

tree=$(make_tree clean)
expect "clean tree" "$tree" 0 "OK: 13 files, 23 includes"

tree=$(make_tree graphics-includes-scene)
printf '#include "scene/Camera.h"\n' >>"$tree/graphics/Canvas.cpp"
expect "graphics including scene" "$tree" 1 \
    "graphics/Canvas.cpp:4: graphics/ may not include scene/Camera.h (graphics/ may include core/ platform/ @services)"

tree=$(make_tree upper-includes-engine)
printf '#include "engine/Engine.h"\n' >>"$tree/world/Entity.h"
expect "an upper folder including the engine beyond its services" "$tree" 1 \
    "world/Entity.h:4: world/ may not include engine/Engine.h (world/ may include scene/ graphics/ core/ platform/ @services)"

tree=$(make_tree os-header-in-core)
printf '#include <pthread.h>\n' >>"$tree/core/Log.cpp"
expect "an operating-system header outside platform" "$tree" 1 \
    "core/Log.cpp:5: core/ may not include <pthread.h> (operating-system headers only in platform/ plugins/; third-party headers of core/: <zlib.h>)"

tree=$(make_tree third-party-elsewhere)
printf '#include <zlib.h>\n' >>"$tree/graphics/Canvas.h"
expect "a third-party header its folder is not built over" "$tree" 1 \
    "graphics/Canvas.h:3: graphics/ may not include <zlib.h> (operating-system headers only in platform/ plugins/; third-party headers of graphics/: none)"

tree=$(make_tree plugin-beyond-interface)
printf '#include "graphics/Canvas.h"\n' >>"$tree/plugins/device/Device.cpp"
expect "a plug-in including more than its interface" "$tree" 1 \
    "plugins/device/Device.cpp:3: plugins/ may not include graphics/Canvas.h (plugins/ may include <os> core/ graphics/Render*.h)"

tree=$(make_tree named-exception)
printf '#include "world/Entity.h"\n' >>"$tree/scene/Camera.h"
printf 'except scene/Camera.h -> world/Entity.h: the camera follows an entity\n' >>"$tree/cmake/layers.txt"
printf 'except core/Log.cpp -> <pthread.h>: made-up\n' >>"$tree/cmake/layers.txt"
printf '#include <pthread.h>\n' >>"$tree/core/Log.cpp"
expect "named exceptions" "$tree" 0 "OK: 13 files, 25 includes"

tree=$(make_tree stale-exception)
printf 'except scene/Camera.h -> world/Entity.h: the camera follows an entity\n' >>"$tree/cmake/layers.txt"
expect "an exception that matches no include" "$tree" 1 \
    "cmake/layers.txt:11: stale exception scene/Camera.h -> world/Entity.h: it matches no refused include"

tree=$(make_tree needless-exception)
printf 'except world/Entity.h -> scene/Camera.h: the rules allow this already\n' >>"$tree/cmake/layers.txt"
expect "an exception for an include the rules allow" "$tree" 1 \
    "cmake/layers.txt:11: stale exception world/Entity.h -> scene/Camera.h: it matches no refused include"

tree=$(make_tree unreadable-exception)
printf 'except scene/Camera.h world/Entity.h\n' >>"$tree/cmake/layers.txt"
expect "an exception without its arrow and reason" "$tree" 1 \
    "cmake/layers.txt:11: an exception reads \"except <file> -> <header>: <why>\""

# In a checkout only tracked files count.
tree=$(make_tree checkout)
git -C "$tree" init -q && git -C "$tree" add -A
printf '#include "world/Entity.h"\n' >"$tree/graphics/Stray.cpp"
expect "an untracked file in a checkout" "$tree" 0 "OK: 13 files, 23 includes"
git -C "$tree" add graphics/Stray.cpp
expect "the same file tracked" "$tree" 1 \
    "graphics/Stray.cpp:1: graphics/ may not include world/Entity.h (graphics/ may include core/ platform/ @services)"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
