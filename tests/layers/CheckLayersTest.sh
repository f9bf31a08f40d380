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

# add <file> <line>...: more lines in a file of the tree being made.
add() { printf '%s\n' "${@:2}" >>"$tree/$1"; }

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

    "files opened by a path in platform, the tests and the tools" "add platform/Files.cpp 'int Open(char const* p) { return ::open(p, O_RDONLY); }'
        add tests/world/EntityTest.cpp 'std::ofstream out(\"x\");'
        mkdir -p \"\$tree/tools/host\" && add tools/host/Host.cpp 'int main() { return std::filesystem::remove_all(\"x\") ? 0 : 1; }'"
    0 "OK: 13 files, 23 includes"

    "a file opened by a path in .tpp, .ipp, .inc and .inl files" "add core/Table.tpp 'std::FILE* table = std::fopen(name, \"r\");'
        add core/Table.ipp 'unlink(name);'
        add core/Table.inc '#include \"world/Entity.h\"'
        add core/Table.inl 'int fd = ::open(name, O_RDONLY);'"
    1 "core/Table.tpp:1: std::fopen reaches a file by a path outside platform/ (use its one way, platform/FileIO.h)
core/Table.ipp:1: unlink reaches a file by a path outside platform/ (use its one way, platform/FileIO.h)
core/Table.inc:1: core/ may not include world/Entity.h (core/ may include platform/ <zlib.h>)
core/Table.inl:1: ::open reaches a file by a path outside platform/ (use its one way, platform/FileIO.h)
FAILED: 4 layer errors in 17 files, 24 includes"

    # Left out by the preprocessor, nested #ifs and all; its #else is read,
    # and a call after a directive is one.
    "what #if 0 leaves out" "add core/Log.cpp '#if 0' '#include \"world/Entity.h\"' 'std::FILE* old = std::fopen(name, \"r\");' \
            '#ifdef OLD_LOG' 'unlink(name);' '#endif' 'remove(name);' '#else' 'int gone = unlink(name);' '#endif' \
            '#ifdef LOG_TO_FILE' 'unlink(name);' '#endif'"
    1 "core/Log.cpp:13: unlink reaches a file by a path outside platform/ (use its one way, platform/FileIO.h)
core/Log.cpp:16: unlink reaches a file by a path outside platform/ (use its one way, platform/FileIO.h)
FAILED: 2 layer errors in 13 files, 23 includes"

    # The member a constructor initialises, declared where the file cannot
    # see it or after a comma, is no call; what it is given may be one.
    "members a constructor initialises named open and link" "add core/Log.h 'struct Gate { Gate() : shut(true), open(false) {} bool shut, open; };'
        add core/Log.cpp 'Door::Door() : m_x(1), link(nullptr) {}' \
            'Door::Door(Door&& other) noexcept : open{other.open}, link(other.link) {}' \
            'Door::Door(char const* path) : m_fd(open(path, O_RDONLY)) {}'"
    1 "core/Log.cpp:7: open reaches a file by a path outside platform/ (use its one way, platform/FileIO.h)
FAILED: 1 layer errors in 13 files, 23 includes"

    # A member function calls the remove its class declares, in a header or
    # a template; a class that declares none calls the C library one.
    "a member function calling its class's own remove" "add core/Bag.h 'class Bag { public: bool remove(int id); void Clear(); int m_first = 0; };'
        add core/Bag.cpp '#include \"core/Bag.h\"' 'void Bag::Clear() { remove(m_first); }'
        add core/Pool.h 'template <class T> class Pool { void remove(T const& item, bool all); void Clear(); T m_first; };' \
            '#include \"core/Pool.inl\"'
        add core/Pool.inl 'template <class T> void Pool<T>::Clear() { remove(m_first, true); }'
        add core/Log.cpp 'void Log::Drop() { remove(m_path); }'"
    1 "core/Log.cpp:5: remove reaches a file by a path outside platform/ (use its one way, platform/FileIO.h)
FAILED: 1 layer errors in 17 files, 25 includes"

    # In a checkout only tracked files count.
    "an untracked file in a checkout" "git -C \"\$tree\" init -q && git -C \"\$tree\" add -A
        add graphics/Stray.cpp '#include \"world/Entity.h\"'"
    0 "OK: 13 files, 23 includes"

    "the same file tracked" "git -C \"\$tree\" init -q
        add graphics/Stray.cpp '#include \"world/Entity.h\"'
        git -C \"\$tree\" add -A"
    1 "graphics/Stray.cpp:1: graphics/ may not include world/Entity.h (graphics/ may include core/ platform/ @services)"
)

# run_case <name> <what it does to a clean tree> <exit status> <lines>: the
# check's output holds every line of <lines>.
run_case() {
    local name="$1" status="$3" wanted="$4" output result line missing=""
    tree=$(make_tree "case$made")
    made=$((made + 1))
    eval "$2"
    output="$("$check" "$tree" 2>&1)"
    result=$?
    while IFS= read -r line; do
        grep -qxF -- "$line" <<<"$output" || missing="$missing"$'\n'"  wanted the line: $line"
    done <<<"$wanted"
    if [ "$result" -ne "$status" ] || [ -n "$missing" ]; then
        echo "FAIL $name: exit $result (wanted $status), output:"
        sed 's/^/    /' <<<"$output"
        echo "${missing#$'\n'}"
        failures=$((failures + 1))
    else
        echo "ok   $name: $(tail -n 1 <<<"$output")"
    fi
}

made=0
for ((i = 0; i < ${#cases[@]}; i += 4)); do
    run_case "${cases[i]}" "${cases[i + 1]}" "${cases[i + 2]}" "${cases[i + 3]}"
done

# Each spelling of a call that reaches a file by a path, as the check names it,
# and a line of code with it: refused in a library folder and in plugins/.
refused=(
    "fopen64" 'std::FILE* file = fopen64(path, "w");'
    "freopen64" 'freopen64(path, "w", stdout);'
    "openat64" 'int fd = openat64(AT_FDCWD, path, O_RDONLY);'
    "creat64" 'int fd = creat64(path, 0600);'
    "open" 'int fd = open(path, flags);'
    "::open" 'int fd = ::open(path, O_WRONLY | O_CREAT, 0600);'
    "open" $'int fd = open(path,\n    O_RDONLY | O_CLOEXEC);'
    "std::fopen" $'std::FILE* file = std::fopen\n    (path, "r");'
    "std::filesystem::remove" $'bool gone = std::filesystem::\n    remove(path);'
    "std::wofstream" 'std::wofstream out(path);'
    "std::wifstream" 'std::wifstream in(path);'
    "std::fstream" 'std::fstream both(path, std::ios::in | std::ios::out);'
    "std::basic_ofstream" 'using Out = std::basic_ofstream<char>; Out out(path);'
    "std::filebuf" 'std::filebuf buffer; buffer.open(path, std::ios::out);'
    "std::basic_filebuf" 'std::basic_filebuf<wchar_t> buffer;'
    "rename" 'rename(from, to);'
    "std::rename" 'if (std::rename(from, to) != 0) return;'
    "renameat" 'renameat(AT_FDCWD, from, AT_FDCWD, to);'
    "renameat2" 'renameat2(folder, from, folder, to, RENAME_NOREPLACE);'
    "unlink" 'unlink(path);'
    "::unlinkat" '::unlinkat(folder, name, 0);'
    "::unlink" 'bool Drop(char const* path) { return ::unlink(path) == 0; }'
    "remove" 'remove(path);'
    "std::remove" 'int gone = std::remove(path);'
    "rmdir" 'rmdir(path);'
    "mkdirat" 'mkdirat(folder, name, 0700);'
    "link" 'link(from, to);'
    "linkat" 'linkat(AT_FDCWD, from, AT_FDCWD, to, 0);'
    "symlink" 'symlink(target, path);'
    "symlinkat" 'symlinkat(target, folder, name);'
    "truncate" 'truncate(path, 0);'
    "chmod" 'chmod(path, 0600);'
    "chown" 'chown(path, 0, 0);'
    "utimensat" 'utimensat(AT_FDCWD, path, nullptr, 0);'
    "opendir" 'DIR* folder = opendir(path);'
    "nftw" 'nftw(path, visit, 8, FTW_PHYS);'
    "mkstemp" 'int fd = mkstemp(name);'
    "dlopen" 'void* module = dlopen(path, RTLD_NOW);'
    "std::filesystem::directory_iterator" 'for (auto const& entry : std::filesystem::directory_iterator(path)) Use(entry);'
    "std::filesystem::recursive_directory_iterator" 'std::filesystem::recursive_directory_iterator walk(path, error);'
    "std::filesystem::rename" 'std::filesystem::rename(from, to, error);'
    "std::filesystem::remove" 'std::filesystem::remove(path, error);'
    "std::filesystem::remove_all" 'std::filesystem::remove_all(path);'
    "std::filesystem::permissions" 'std::filesystem::permissions(path, std::filesystem::perms::owner_all);'
    "std::filesystem::copy" 'std::filesystem::copy(from, to);'
    "std::filesystem::copy_file" 'std::filesystem::copy_file(from, to);'
    "std::filesystem::resize_file" 'std::filesystem::resize_file(path, 0);'
    "std::filesystem::create_symlink" 'std::filesystem::create_symlink(target, path);'
    "std::filesystem::create_directory" 'std::filesystem::create_directory(path);'
    "fs::remove_all" 'namespace fs = std::filesystem; auto gone = fs::remove_all(path);'
    "copy" 'using namespace std::filesystem; void Keep() { copy(from, to); }'
    "permissions" 'using namespace std::filesystem; void Lock() { permissions(path, perms::none); }'
    "FreeImage_Save" 'FreeImage_Save(FIF_PNG, bitmap, path, 0);'
    "FreeImage_Load" 'FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, path, 0);'
    "FreeImage_GetFileType" 'FREE_IMAGE_FORMAT type = FreeImage_GetFileType(path, 0);'
    "FreeImage_OpenMultiBitmap" 'auto* pages = FreeImage_OpenMultiBitmap(FIF_TIFF, path, FALSE, TRUE);'
    "gzopen" 'gzFile packed = gzopen(path, "rb");'
    "FT_New_Face" 'FT_New_Face(library, path, 0, &face);'
    "luaL_loadfile" 'luaL_loadfile(state, path);'
    "luaL_dofile" 'luaL_dofile(state, path);'
    "luaL_loadfilex" 'api.luaL_loadfilex(state, path, nullptr);'
    "ov_fopen" 'ov_fopen(path, &stream);'
    "std::filesystem::last_write_time" 'std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now());'
    "fs::last_write_time" 'namespace fs = std::filesystem; fs::last_write_time(Folder() / name, when, error);'
    "lutimes" 'lutimes(path, times);'
    "futimesat" 'futimesat(folder, name, times);'
    "lchmod" 'lchmod(path, 0600);'
    "popen" 'FILE* pipe = popen(command, "r");'
    "system" 'system(command);'
    "std::system" 'int status = std::system(command);'
    "execv" 'execv(program, arguments);'
    "posix_spawn" 'posix_spawn(&child, program, nullptr, nullptr, arguments, environ);'
    "fopen" 'auto opener = &fopen;'
    "::fopen" 'auto opener = ::fopen;'
    "fopen" 'Opener opener; opener = fopen;'
    "std::fopen" 'Use(&std::fopen, name);'
    "::open" 'auto* opener = &::open;'
    "fopen" '#define OPENER fopen'
    "fopen" 'std::FILE* file = (fopen)(path, "r");'
    "::open" 'int fd = (::open)(path, O_RDONLY);'
    "std::remove" 'return (std::remove)(path);'
)
# All of them in one tree, each on lines of its own: the check says each at
# its line in both files, and nothing else.
spell_all() {
    local i file lines snippet breaks
    for file in core/Log.cpp plugins/device/Device.cpp; do
        lines=$(wc -l <"$tree/$file")
        for ((i = 0; i < ${#refused[@]}; i += 2)); do
            snippet="${refused[i + 1]}"
            add "$file" "$snippet"
            printf '%s:%d: %s reaches a file by a path outside platform/ (use its one way, platform/FileIO.h)\n' \
                "$file" $((lines + 1)) "${refused[i]}"
            breaks="${snippet//[!$'\n']/}"
            lines=$((lines + ${#breaks} + 1))
        done
    done
    echo "FAILED: ${#refused[@]} layer errors in 13 files, 23 includes"
}
tree=$(make_tree "spellings")
wanted="$(spell_all | sort)"
output="$("$check" "$tree" 2>&1)"
result=$?
if [ "$result" -ne 1 ] || [ "$(sort <<<"$output")" != "$wanted" ]; then
    echo "FAIL every spelling refused: exit $result (wanted 1), the lines that differ (< wanted, > said):"
    diff <(echo "$wanted") <(sort <<<"$output") | grep '^[<>]' | sed 's/^/    /'
    failures=$((failures + 1))
else
    echo "ok   every spelling refused: $((${#refused[@]} / 2)) in core/ and in plugins/, nothing else"
fi

# What only looks like such a call: members, names of another class, what the
# file declares itself, the other std::remove and std::copy, comments, strings,
# and the image library's calls that open nothing.
accepted=(
    'm_list.remove(item); queue->remove(item); store.Rename(from, to); Remove(item); file.Open(path, flags);'
    'm_handlers.erase(std::remove(m_handlers.begin(), m_handlers.end(), handler), m_handlers.end());'
    'std::copy(quad, quad + 4, work); copy(m_shader, other.m_shader);'
    $'auto open = [&](int x, int z) { return x < z; };\nbool wide = open(1,\n    2);'
    'bool Level::remove(int id) { return Level::open(id, 0); }'
    'struct Chain { void link(int next); void Join() { link(3); } };'
    $'bool Ring::link(int next) { return next > 0; }\nvoid Ring::Close() { link(0); }'
    'enum class Change { remove, rename }; Change change = Change::remove;'
    '// std::fopen(path, "r") and unlink(path) in a comment'
    $'/* a comment over lines:\n   fopen(path, "r") and std::ofstream out(path) */ int after = 0;'
    'char const* text = "open(path, flags) and remove(path) \" unlink(path)"; char quote = 0x27;'
    $'char const* script = R"lua(os.remove(path)\nremove(path) )" unlink(path))lua";'
    $'int million = 1\'000\'000; char const* name = "unlink(path)"; char quote = \'"\';'
    'FreeImage_GetFIFFromFilename(path); FreeImage_SaveToMemory(FIF_PNG, bitmap, memory, 0); FreeImage_LoadFromMemory(FIF_PNG, memory, 0);'
    '#include <fstream>'
    'std::string folder = std::filesystem::temp_directory_path(error).string();'
    'auto when = std::filesystem::last_write_time(path); std::error_code error; auto also = std::filesystem::last_write_time(path, error);'
    'for (auto const& system : m_systems) system->Start(); physics->system(0); auto const& category = std::system_category();'
    'if (open) (void)Close(); bool shown = Checkbox(0, &open);'
)
run_case "what only looks like a call by a path" 'for snippet in "${accepted[@]}"; do
        add core/Log.cpp "$snippet"
        add plugins/device/Device.cpp "$snippet"
    done' 0 "OK: 13 files, 25 includes"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
