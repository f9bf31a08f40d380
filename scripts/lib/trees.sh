# Sourced by the scripts: where the build trees are and how each is made.
#   release   g++, optimised, the library one unit per file (as a plain
#             configure builds it, so that a missing include fails here),
#             benchmarks; the test suites test by test
#   bench     g++, optimised, one unit per file, the benchmarks only:
#             scripts/bench measures this tree
#   sanitize  clang, AddressSanitizer and UndefinedBehaviorSanitizer, unity
#             library, the fuzz targets; each suite as one shuffled process,
#             then the fuzz replay
#   thread    clang, ThreadSanitizer, unity library; each suite as one
#             shuffled process (every engine, loader and save manager starts
#             threads, so nearly every suite has tests that do)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/engine-ccache}"
# Three trees of a growing code base outgrow 5 GB: evictions turned fresh
# clones into cold builds.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-12G}"
jobs="${ENGINE_JOBS:-$(nproc)}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
# Any report fails: a race, a lock-order inversion, a leaked thread.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:report_thread_leaks=1}"

# configure_tree <release|sanitize|thread> [more cmake arguments]
configure_tree() {
    local tree="$1"
    shift
    local args=()
    case "$tree" in
    # The benchmarks compile here too, so that a change that breaks them fails
    # the test command; they are measured in the bench tree. The library's
    # files compile one by one, as a host's build or a plain configure
    # compiles them: a unity unit lets one file use a header that another
    # file of its unit brought in.
    release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_BENCH=ON -DENGINE_UNITY_BUILD=OFF) ;;
    bench) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_BENCH=ON -DENGINE_UNITY_BUILD=OFF -DENGINE_TESTS=OFF) ;;
    sanitize)
        args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
            -DENGINE_SANITIZE=ON -DENGINE_FUZZ=ON -DENGINE_BENCH=OFF)
        ;;
    thread)
        args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
            -DENGINE_TSAN=ON -DENGINE_BENCH=OFF)
        ;;
    *)
        echo "unknown build tree $tree" >&2
        return 2
        ;;
    esac
    cmake -S "$root" -B "$root/build/$tree" -G Ninja "${args[@]}" "$@" >/dev/null
}

build_tree() {
    local tree="$1"
    shift
    cmake --build "$root/build/$tree" -j "$jobs" "$@"
}
