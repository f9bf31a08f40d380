/*
 * Times nested scopes into a call tree and, alongside it, a flat table of totals. Opening a scope
 * moves s_current down to a child node, and closing it adds the elapsed ticks to the node, its
 * parent and the table, then moves s_current back up. The tree keeps its counters until profiling
 * is switched on again, while reading the table empties it. Enable only stores a request, which
 * the frame calls turn into the active state.
 */
#include "core/Profile.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "platform/Debugger.h"
#include "platform/FileIO.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <locale>
#include <unordered_map>

namespace GAME {
namespace {

struct FlatEntry
{
    char const* name = nullptr;
    uint64_t total = 0;
    unsigned count = 0;
};

// Main thread only, so unguarded.
ProfileNode s_root;
// The innermost open scope, null while none is open.
ProfileNode* s_current = nullptr;
bool s_requested = false;
bool s_reportedFullNode = false;

// Keyed by the address of the name, so equal texts at two addresses give two entries.
std::unordered_map<char const*, FlatEntry>& FlatTable()
{
    static std::unordered_map<char const*, FlatEntry> table;
    return table;
}

// Leaves the node itself and its now dangling child pointers, so the caller must overwrite the
// node afterwards.
void DeleteChildren(ProfileNode& node)
{
    for (unsigned i = 0; i < node.numChildren; ++i) {
        DeleteChildren(*node.children[i]);
        delete node.children[i];
    }
}

// Clears counters only; nodes and links stay, so s_current remains valid.
void ResetNode(ProfileNode& node)
{
    node.total = 0;
    node.calls = 0;
    node.childrenTime = 0;
    node.childrenCalls = 0;
    for (unsigned i = 0; i < node.numChildren; ++i)
        ResetNode(*node.children[i]);
}

void WriteNode(std::ostream& out, ProfileNode const& node, float reciprocal)
{
    // Needs a closed scope: childrenTime grows as each child closes, total only when the node
    // itself does.
    float const self = static_cast<float>(node.total - node.childrenTime) * reciprocal;
    float const children = static_cast<float>(node.childrenTime) * reciprocal;
    float const total = static_cast<float>(node.total) * reciprocal;
    out << "<call name=\"" << node.name << "\" selftime=\"" << self << "\" childrentime=\"" << children
        << "\" totaltime=\"" << total << "\" calls=\"" << node.calls << "\">\n";
    for (unsigned i = 0; i < node.numChildren; ++i)
        WriteNode(out, *node.children[i], reciprocal);
    out << "</call>\n";
}

} // namespace

bool Profile::s_active = false;

void Profile::EnterRecording(char const* name)
{
    m_entered = EnterNode(name);
    // Read after the node search, so that a scope's own time leaves the search out.
    if (m_entered)
        m_start = GetPerformanceCounter();
}

bool Profile::EnterNode(char const* name)
{
    // Successive outermost scopes share the root and its counters, and the latest gives it its
    // name.
    if (s_current == nullptr) {
        s_root.name = name;
        s_root.parent = nullptr;
        s_current = &s_root;
        return true;
    }
    for (unsigned i = 0; i < s_current->numChildren; ++i) {
        ProfileNode* child = s_current->children[i];
        if (std::strcmp(child->name, name) == 0) {
            // The match is by text, but the flat table goes by address, so the node takes this
            // caller's address.
            child->name = name;
            s_current = child;
            return true;
        }
    }
    if (s_current->numChildren == ProfileNode::kMaxChildren) {
        // The scope goes unrecorded; its own scopes count to the parent.
        if (!s_reportedFullNode) {
            s_reportedFullNode = true;
            Log(LOG_WARNING, "Profile: scope \"%s\" not recorded, \"%s\" already has %u child scopes", name,
                s_current->name, ProfileNode::kMaxChildren);
        }
        return false;
    }
    ProfileNode* child = new ProfileNode;
    child->name = name;
    child->parent = s_current;
    s_current->children[s_current->numChildren++] = child;
    s_current = child;
    return true;
}

void Profile::LeaveNode()
{
    // Read first, to keep the bookkeeping below out of the measured time.
    uint64_t const elapsed = static_cast<uint64_t>(GetPerformanceCounter() - m_start);
    ProfileNode* node = s_current;
    if (node->parent != nullptr) {
        node->parent->childrenCalls += 1;
        node->parent->childrenTime += elapsed;
    }
    node->calls += 1;
    node->total += elapsed;
    // Times include children, so recursion counts twice: 10 ticks around an inner 4 under the same
    // name address give 14.
    FlatEntry& entry = FlatTable()[node->name];
    entry.name = node->name;
    entry.total += elapsed;
    entry.count += 1;
    s_current = node->parent;
    // At 10,000,000 ticks per second a limit of 5 allows 50,000 ticks. The test comes last, so the
    // tree is already consistent when the debugger stops.
    if (m_limit != 0 &&
        elapsed > static_cast<uint64_t>(m_limit) * static_cast<uint64_t>(GetProfilingTicksPerSecond() / 1000) &&
        IsDebuggerAttached())
        BreakIntoDebugger();
}

void Profile::Enable(bool enable)
{
    s_requested = enable;
}

void Profile::BeginFrame()
{
    // Resets only on the change from off to on; while profiling stays on, counters add up across
    // frames.
    if (s_requested && !s_active)
        ResetNode(s_root);
    s_active = s_requested;
}

void Profile::EndFrame()
{
    // Can switch off but never on, so switching on always passes through the reset in BeginFrame.
    s_active = s_active && s_requested;
}

bool Profile::IsActive()
{
    return s_active;
}

void Profile::GetTimeInfo(mem::vector<TimeInfo>& infos)
{
    auto& table = FlatTable();
    double const ticksPerSecond = static_cast<double>(GetProfilingTicksPerSecond());
    for (auto const& [address, entry] : table)
        infos.push_back(TimeInfo{
            entry.name, static_cast<float>(static_cast<double>(entry.total) * 1000.0 / ticksPerSecond), entry.count});
    table.clear();
}

void Profile::DumpToFile(std::string const& fileName)
{
    if (s_root.name == nullptr)
        return;
    std::ostringstream out;
    // Keeps the decimal point a dot and the digits ungrouped, whatever the global locale.
    out.imbue(std::locale::classic());
    out << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<profile>\n";
    float const reciprocal = 1.0f / static_cast<float>(GetProfilingTicksPerSecond());
    WriteNode(out, s_root, reciprocal);
    out << "</profile>\n";
    std::string const text = out.str();
    FileNoticeWatch const notices;
    if (!WriteWholeFile(fileName.c_str(), text.data(), text.size(), false) && notices.NoneSaid())
        Log(LOG_WARNING, "Could not write the profile %s: %s", fileName.c_str(), DescribeFileError(errno));
}

void Profile::Destroy()
{
    // Must precede the root's reset, which drops the pointers to the children.
    DeleteChildren(s_root);
    s_root = ProfileNode();
    s_current = nullptr;
    s_active = false;
    s_requested = false;
    s_reportedFullNode = false;
    FlatTable().clear();
}

void Profile::StartCycleCount(unsigned long long& t)
{
    t = static_cast<unsigned long long>(GetPerformanceCounter());
}

void Profile::EndCycleCount(unsigned long long& t)
{
    t = static_cast<unsigned long long>(GetPerformanceCounter()) - t;
}

} // namespace GAME
