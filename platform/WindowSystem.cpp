/*
 * Keeps a window system in memory: classes, windows, message queues, monitors and the cursor live
 * in one State behind one mutex. Posted messages wait in the queue of the window's owner thread
 * until PeekMessage takes them and DispatchMessage passes them to SendMessage. SendMessage finds
 * the class's procedure under the lock and calls it after letting go, because procedures call back
 * into these functions. Functions that both change state and notify a window therefore finish the
 * change first, unlock, and then send.
 */
#include "platform/WindowSystem.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace GAME::WindowSystem {
namespace {

// Frame sizes of the headless system's window decorations.
constexpr int32_t kThickFrame = 8;
constexpr int32_t kDialogFrame = 3;
constexpr int32_t kThinBorder = 1;
constexpr int32_t kCaptionHeight = 23;

// One window's record. Whether it is shown lives in `visible` alone; the Visible bit is stripped
// from `style` on the way in and added back by GetStyle.
struct Window
{
    std::string className;
    std::string title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    // Screen coordinates for a top-level window, the parent's client
    // coordinates for a child.
    WindowRect rect;
    // The rectangle from before maximizing, which Restore puts back.
    WindowRect restoreRect;
    uintptr_t parent = 0;
    // The creating thread; messages posted to the window go to its queue.
    std::thread::id owner;
    void* userData = nullptr;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    // Set while the Destroy messages go out, so a second DestroyWindow on the same window returns
    // false.
    bool destroying = false;
    GammaRamp gamma;
};

std::vector<MonitorInfo> DefaultMonitors()
{
    return {MonitorInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
}

// The state shared by all threads. The mutex is not recursive: code that holds it must not call a
// function that locks it again, nor run a window procedure.
struct State
{
    std::mutex mutex;
    std::map<std::string, WindowClass> classes;
    std::map<uintptr_t, Window> windows;
    std::map<std::thread::id, std::deque<WindowMessage>> queues;
    std::vector<MonitorInfo> monitors = DefaultMonitors();
    // Starts at 1 because 0 is the null handle. It only counts up, so a stale handle does not come
    // to name a newer window.
    uintptr_t nextHandle = 1;
    uintptr_t foreground = 0;
    CursorHandle cursor = nullptr;
    int32_t cursorShowCount = 0;
};

State& GetState()
{
    static State state;
    return state;
}

uintptr_t Id(WindowHandle window)
{
    return reinterpret_cast<uintptr_t>(window);
}

WindowHandle Handle(uintptr_t id)
{
    return reinterpret_cast<WindowHandle>(id);
}

// The window record, or null; the caller holds the lock.
Window* Find(State& state, WindowHandle window)
{
    auto it = state.windows.find(Id(window));
    return it == state.windows.end() ? nullptr : &it->second;
}

// The frame's width on each side, with the caption added to the top. The thickest frame style
// wins: ThickFrame with Caption gives 8 on the left, right and bottom and 8 + 23 = 31 on top.
WindowRect FrameInsets(uint32_t style)
{
    int32_t side = 0;
    if (style & WindowStyles::ThickFrame)
        side = kThickFrame;
    else if (style & WindowStyles::DialogFrame)
        side = kDialogFrame;
    else if (style & WindowStyles::Border)
        side = kThinBorder;
    int32_t top = side;
    // All of Caption's bits must be set; a style that has only some of them gets no caption
    // height.
    if ((style & WindowStyles::Caption) == WindowStyles::Caption)
        top += kCaptionHeight;
    return {side, top, side, side};
}

// The window's outer rectangle in screen coordinates; the caller holds the lock.
WindowRect ScreenRect(State& state, Window const& window)
{
    WindowRect rect = window.rect;
    uintptr_t parentId = window.parent;
    // Each step adds a parent's position and the frame around its client area. A child at {10, 10,
    // 110, 60} in a top-level parent at (100, 100) with ThickFrame and Caption moves by 108 and
    // 131, to {118, 141, 218, 191}.
    while (parentId != 0) {
        auto it = state.windows.find(parentId);
        if (it == state.windows.end())
            break;
        WindowRect const& parentRect = it->second.rect;
        WindowRect const insets = FrameInsets(it->second.style);
        int32_t const dx = parentRect.left + insets.left;
        int32_t const dy = parentRect.top + insets.top;
        rect = {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
        parentId = it->second.parent;
    }
    return rect;
}

// The shared area, 0 when the rectangles only touch or lie apart. The 64-bit arithmetic keeps
// extreme coordinates from overflowing the subtraction.
int64_t OverlapArea(WindowRect const& a, WindowRect const& b)
{
    int64_t const width = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
    int64_t const height = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    return width > 0 && height > 0 ? width * height : 0;
}

// The squared gap between two rectangles. An axis on which they overlap or touch counts 0; gaps of
// 30 across and 40 down give 900 + 1600 = 2500.
int64_t DistanceSquared(WindowRect const& a, WindowRect const& b)
{
    int64_t const dx = std::max<int64_t>({0, int64_t(b.left) - a.right, int64_t(a.left) - b.right});
    int64_t const dy = std::max<int64_t>({0, int64_t(b.top) - a.bottom, int64_t(a.top) - b.bottom});
    return dx * dx + dy * dy;
}

// The monitor the rectangle overlaps most, else the nearest; the caller holds the lock.
MonitorInfo const& NearestMonitor(State& state, WindowRect const& rect)
{
    // Needs at least one monitor, which SetMonitors ensures. The result refers into the list, so
    // callers copy from it before they release the lock.
    MonitorInfo const* best = &state.monitors.front();
    // An overlap is at least 0, so starting at -1 makes the first monitor the one to beat.
    int64_t bestOverlap = -1;
    int64_t bestDistance = 0;
    for (MonitorInfo const& monitor : state.monitors) {
        int64_t const overlap = OverlapArea(rect, monitor.monitor);
        int64_t const distance = DistanceSquared(rect, monitor.monitor);
        // Distance decides only while no monitor overlaps; of two equal positive overlaps the
        // earlier monitor stays.
        if (overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && distance < bestDistance)) {
            best = &monitor;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    return *best;
}

GammaRamp IdentityRamp()
{
    GammaRamp ramp;
    // The factor 257 spreads 0 to 255 over the full 16-bit range: 128 becomes 32896 and 255
    // becomes 65535.
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t(i * 257);
    return ramp;
}

// Packs an Activate message's wParam: the activation state in the low bits and the minimized flag
// in bit 16.
uintptr_t ActivationParam(uintptr_t state, bool minimized)
{
    return state | (minimized ? uintptr_t(1) << 16 : 0);
}

// Takes the foreground from `id` when it has it, telling it so.
void LoseForeground(uintptr_t id, bool minimized)
{
    // Takes the lock itself, so the caller must not hold it. The foreground is cleared before the
    // message goes out, so a procedure that asks meanwhile no longer finds itself there.
    State& state = GetState();
    {
        std::lock_guard lock(state.mutex);
        if (state.foreground != id)
            return;
        state.foreground = 0;
    }
    SendMessage(Handle(id), WindowMessages::Activate, ActivationParam(WindowActivation::Inactive, minimized), 0);
}

// Lists a window before its descendants, depth first; the caller holds the lock. With 2 and 4
// under 1, and 3 under 2, the order is 1, 2, 3, 4. The recursion ends because a parent is set only
// at creation and must already exist then, so no cycle can form.
void CollectWithChildren(State& state, uintptr_t id, std::vector<uintptr_t>& out)
{
    out.push_back(id);
    for (auto const& [childId, child] : state.windows)
        if (child.parent == id)
            CollectWithChildren(state, childId, out);
}

// Runs `use` on the window's record under the lock; `fallback` when there is
// no such window.
template <typename Result, typename Use> Result WithWindow(WindowHandle window, Result fallback, Use use)
{
    // `use` runs with the mutex held, so it may only touch the records; calling a function that
    // locks would deadlock.
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Window* record = Find(state, window);
    return record == nullptr ? fallback : use(state, *record);
}

} // namespace

bool RegisterClass(WindowClass const& windowClass)
{
    if (windowClass.procedure == nullptr || windowClass.name.empty())
        return false;
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    // emplace keeps an existing entry, so a second registration of a name returns false and
    // changes nothing.
    return state.classes.emplace(windowClass.name, windowClass).second;
}

bool UnregisterClass(std::string const& name)
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    // Refusing while a window still has the class keeps its procedure available to SendMessage for
    // the window's whole life.
    for (auto const& entry : state.windows)
        if (entry.second.className == name)
            return false;
    return state.classes.erase(name) == 1;
}

WindowHandle CreateWindow(uint32_t exStyle, std::string const& className, std::string const& title, uint32_t style,
                          int32_t x, int32_t y, int32_t width, int32_t height, WindowHandle parent, void* createParam)
{
    State& state = GetState();
    uintptr_t id = 0;
    {
        std::lock_guard lock(state.mutex);
        if (state.classes.count(className) == 0)
            return nullptr;
        if (parent != nullptr && Find(state, parent) == nullptr)
            return nullptr;
        id = state.nextHandle++;
        Window& window = state.windows[id];
        window.className = className;
        window.title = title;
        // The window starts hidden even when Visible was asked for; it is shown at the end, once
        // its procedure has accepted Create.
        window.style = style & ~WindowStyles::Visible;
        window.exStyle = exStyle;
        // Width and height become right and bottom edges, a negative size counting as 0: position
        // (10, 20) with size 300 by -5 gives {10, 20, 310, 20}.
        window.rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
        window.restoreRect = window.rect;
        window.parent = Id(parent);
        window.owner = std::this_thread::get_id();
        window.gamma = IdentityRamp();
    }
    // The parameters live on this stack frame, so a procedure must not keep the pointer after
    // handling Create.
    WindowCreateParams params{createParam, parent, style, exStyle};
    // The record is already stored and the lock released, so the procedure can use the handle
    // during Create. Returning -1 refuses the window, which then also receives Destroy before its
    // record goes.
    if (SendMessage(Handle(id), WindowMessages::Create, 0, reinterpret_cast<intptr_t>(&params)) == -1) {
        DestroyWindow(Handle(id));
        return nullptr;
    }
    if (style & WindowStyles::Visible)
        ShowWindow(Handle(id), ShowCommand::Show);
    return Handle(id);
}

// Works in three steps: mark the window and its descendants under the lock, send the Destroy
// messages without it, then lock again and erase the records. The records thus stay readable while
// the procedures handle Destroy.
bool DestroyWindow(WindowHandle window)
{
    State& state = GetState();
    std::vector<uintptr_t> doomed;
    {
        std::lock_guard lock(state.mutex);
        Window* record = Find(state, window);
        if (record == nullptr || record->destroying)
            return false;
        CollectWithChildren(state, Id(window), doomed);
        // The descendants are marked too, so a procedure that destroys its own children during
        // Destroy gets false for them and no second message is sent.
        for (uintptr_t id : doomed)
            state.windows[id].destroying = true;
        // The foreground is dropped without an Activate message; Destroy is the notice these
        // windows get.
        if (std::find(doomed.begin(), doomed.end(), state.foreground) != doomed.end())
            state.foreground = 0;
    }
    // The parent hears of its destruction before its children.
    for (uintptr_t id : doomed)
        SendMessage(Handle(id), WindowMessages::Destroy, 0, 0);
    std::lock_guard lock(state.mutex);
    for (uintptr_t id : doomed) {
        state.windows.erase(id);
        // Messages still waiting for the window are dropped from the queues of all threads. Thread
        // messages such as Quit stay, since their null window has id 0 and handles start at 1.
        for (auto& entry : state.queues) {
            auto& queue = entry.second;
            queue.erase(std::remove_if(queue.begin(), queue.end(),
                                       [id](WindowMessage const& message) { return Id(message.window) == id; }),
                        queue.end());
        }
    }
    return true;
}

// Stays true during Destroy, as the record is erased only afterwards.
bool IsWindow(WindowHandle window)
{
    return WithWindow(window, false, [](State&, Window&) { return true; });
}

// A fixed number cast to a handle. It points at no object, so it may be compared and passed on but
// not dereferenced.
IconHandle StandardApplicationIcon()
{
    return reinterpret_cast<IconHandle>(uintptr_t(32512));
}

CursorHandle StandardArrowCursor()
{
    return reinterpret_cast<CursorHandle>(uintptr_t(32512));
}

bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    // Without a window the message goes to the calling thread itself; with one, to the window's
    // owner, whichever thread posts.
    std::thread::id thread = std::this_thread::get_id();
    if (window != nullptr) {
        Window* record = Find(state, window);
        if (record == nullptr)
            return false;
        thread = record->owner;
    }
    // The index operator creates the thread's queue on its first message.
    state.queues[thread].push_back(WindowMessage{window, message, wParam, lParam});
    return true;
}

void PostQuitMessage(int32_t exitCode)
{
    // Going through uint32_t keeps a negative code from being sign-extended: -1 arrives as
    // 0xFFFFFFFF. The message joins the end of the calling thread's queue, behind those already
    // posted.
    PostMessage(nullptr, WindowMessages::Quit, uintptr_t(uint32_t(exitCode)), 0);
}

// Takes the oldest message of the calling thread without waiting. When there is none it returns
// false and leaves `message` as it was.
bool PeekMessage(WindowMessage& message)
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    auto it = state.queues.find(std::this_thread::get_id());
    if (it == state.queues.end() || it->second.empty())
        return false;
    message = it->second.front();
    it->second.pop_front();
    return true;
}

intptr_t DispatchMessage(WindowMessage const& message)
{
    // A thread message such as Quit has no procedure to go to; the message loop must look for it
    // itself.
    if (message.window == nullptr)
        return 0;
    return SendMessage(message.window, message.message, message.wParam, message.lParam);
}

// Calls the procedure directly on the calling thread, even when another thread owns the window,
// and returns its answer. A window that is gone gives 0, the same as a procedure that returns 0.
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    State& state = GetState();
    WindowProcedure procedure = nullptr;
    {
        std::lock_guard lock(state.mutex);
        Window* record = Find(state, window);
        if (record == nullptr)
            return 0;
        // A class outlives its windows, so the look-up always succeeds.
        auto windowClass = state.classes.find(record->className);
        if (windowClass == state.classes.end())
            return 0;
        // Copied out so that the call below runs unlocked; a procedure calling even GetUserData
        // would otherwise deadlock.
        procedure = windowClass->second.procedure;
    }
    return procedure(window, message, wParam, lParam);
}

// The fallback for messages a window procedure does not handle itself. It must be called without
// the lock, since most branches call functions that take it.
intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WindowMessages::Close:
        // Closing destroys by default; a procedure that wants to keep its window has to handle
        // Close and not pass it on.
        DestroyWindow(window);
        return 0;
    case WindowMessages::SysCommand:
        // Masking drops bits that are not part of the command, so they do not spoil the match.
        switch (wParam & SystemCommands::Mask) {
        case SystemCommands::Minimize:
            ShowWindow(window, ShowCommand::Minimize);
            break;
        case SystemCommands::Maximize:
            ShowWindow(window, ShowCommand::Maximize);
            break;
        case SystemCommands::Restore:
            ShowWindow(window, ShowCommand::Restore);
            break;
        case SystemCommands::Close:
            // Goes through the window's own procedure instead of destroying at once, so its
            // handling of Close applies here too.
            SendMessage(window, WindowMessages::Close, 0, 0);
            break;
        default:
            break;
        }
        return 0;
    case WindowMessages::GetMinMaxInfo: {
        auto* info = reinterpret_cast<WindowMinMaxInfo*>(lParam);
        MonitorInfo monitor;
        if (info == nullptr || !GetMonitorInfo(window, monitor))
            return 0;
        // Maximized size comes from the work area, the tracking limit from the whole monitor plus
        // a thick frame on both sides. On the default monitor that is 1920 by 1040 and 1936 by
        // 1096.
        info->maxSizeX = monitor.workArea.right - monitor.workArea.left;
        info->maxSizeY = monitor.workArea.bottom - monitor.workArea.top;
        info->minTrackSizeX = 112;
        info->minTrackSizeY = 27;
        info->maxTrackSizeX = monitor.monitor.right - monitor.monitor.left + 2 * kThickFrame;
        info->maxTrackSizeY = monitor.monitor.bottom - monitor.monitor.top + 2 * kThickFrame;
        return 0;
    }
    case WindowMessages::SetCursor: {
        State& state = GetState();
        CursorHandle classCursor = nullptr;
        {
            std::lock_guard lock(state.mutex);
            Window* record = Find(state, window);
            auto windowClass = record == nullptr ? state.classes.end() : state.classes.find(record->className);
            if (windowClass != state.classes.end())
                classCursor = windowClass->second.cursor;
        }
        if (classCursor == nullptr)
            return 0;
        // Called after the block above has released the lock, because SetCursor takes it again.
        // The 1 tells the sender that a cursor was set, the 0 above that the class has none.
        SetCursor(classCursor);
        return 1;
    }
    case WindowMessages::NcActivate:
        return 1;
    default:
        return 0;
    }
}

// Only the pointer is kept: the window does not own the data and destroying the window does not
// free it. An unknown window is ignored.
void SetUserData(WindowHandle window, void* userData)
{
    WithWindow(window, false, [&](State&, Window& record) {
        record.userData = userData;
        return true;
    });
}

// Null can mean that no data was set or that the window does not exist.
void* GetUserData(WindowHandle window)
{
    return WithWindow(window, static_cast<void*>(nullptr), [](State&, Window& record) { return record.userData; });
}

bool SetWindowText(WindowHandle window, std::string const& text)
{
    return WithWindow(window, false, [&](State&, Window& record) {
        record.title = text;
        return true;
    });
}

std::string GetWindowText(WindowHandle window)
{
    return WithWindow(window, std::string(), [](State&, Window& record) { return record.title; });
}

std::string GetClassName(WindowHandle window)
{
    return WithWindow(window, std::string(), [](State&, Window& record) { return record.className; });
}

// Visible is ignored here; ShowWindow changes visibility. The outer rectangle stays put, so a new
// frame style changes the client size instead.
bool SetStyle(WindowHandle window, uint32_t style)
{
    return WithWindow(window, false, [&](State&, Window& record) {
        record.style = style & ~WindowStyles::Visible;
        return true;
    });
}

uint32_t GetStyle(WindowHandle window)
{
    return WithWindow(
        window, 0u, [](State&, Window& record) { return record.style | (record.visible ? WindowStyles::Visible : 0); });
}

uint32_t GetExStyle(WindowHandle window)
{
    return WithWindow(window, 0u, [](State&, Window& record) { return record.exStyle; });
}

void AdjustWindowRect(WindowRect& rect, uint32_t style, uint32_t)
{
    // The reverse of GetClientRect: it grows a wanted client area to the outer rectangle. With
    // ThickFrame and Caption, {0, 0, 800, 600} becomes {-8, -31, 808, 608}.
    WindowRect const insets = FrameInsets(style);
    rect.left -= insets.left;
    rect.top -= insets.top;
    rect.right += insets.right;
    rect.bottom += insets.bottom;
}

bool SetWindowPosition(WindowHandle window, WindowOrder order, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t flags)
{
    State& state = GetState();
    {
        std::lock_guard lock(state.mutex);
        Window* record = Find(state, window);
        if (record == nullptr)
            return false;
        WindowRect& rect = record->rect;
        if (!(flags & WindowPositionFlags::NoMove)) {
            // The far edges move first, while `rect` still holds the old corner. Moving {10, 10,
            // 110, 60} to (30, 5) adds 20 and -5, giving {30, 5, 130, 55} with the size kept.
            rect.right += x - rect.left;
            rect.bottom += y - rect.top;
            rect.left = x;
            rect.top = y;
        }
        if (!(flags & WindowPositionFlags::NoSize)) {
            // Measured from the left and top as just moved, so the move must come first.
            rect.right = rect.left + std::max(width, 0);
            rect.bottom = rect.top + std::max(height, 0);
        }
        // Other orders leave the topmost bit alone; no stacking order beyond that bit is recorded.
        if (order == WindowOrder::Topmost)
            record->exStyle |= WindowStyles::ExTopmost;
        else if (order == WindowOrder::NotTopmost)
            record->exStyle &= ~WindowStyles::ExTopmost;
        if (flags & WindowPositionFlags::ShowWindow)
            record->visible = true;
    }
    return true;
}

// Changes the record under the lock and leaves the foreground for afterwards. The result says
// whether the window exists, not whether it was visible before.
bool ShowWindow(WindowHandle window, ShowCommand command)
{
    State& state = GetState();
    bool loseForeground = false;
    {
        std::lock_guard lock(state.mutex);
        Window* record = Find(state, window);
        if (record == nullptr)
            return false;
        switch (command) {
        case ShowCommand::Hide:
            record->visible = false;
            // Only noted here: LoseForeground locks the mutex and sends a message, so it has to
            // wait until the lock is released.
            loseForeground = true;
            break;
        case ShowCommand::Show:
            record->visible = true;
            break;
        case ShowCommand::Minimize:
            record->visible = true;
            // `maximized` and the rectangle are left alone, so Restore can return to the maximized
            // state.
            record->minimized = true;
            loseForeground = true;
            break;
        case ShowCommand::Maximize:
            // Maximizing twice must not overwrite the saved rectangle with the work area, or
            // Restore could not get back to the original.
            if (!record->maximized)
                record->restoreRect = record->rect;
            record->visible = true;
            record->minimized = false;
            record->maximized = true;
            record->rect = NearestMonitor(state, ScreenRect(state, *record)).workArea;
            break;
        case ShowCommand::Restore:
            record->visible = true;
            // Undoes one state at a time: after Maximize and then Minimize, the first Restore
            // shows the window maximized again and the second brings back `restoreRect`.
            if (record->minimized) {
                record->minimized = false;
            } else if (record->maximized) {
                record->maximized = false;
                record->rect = record->restoreRect;
            }
            break;
        }
    }
    if (loseForeground)
        LoseForeground(Id(window), command == ShowCommand::Minimize);
    return true;
}

bool IsVisible(WindowHandle window)
{
    return WithWindow(window, false, [](State&, Window& record) { return record.visible; });
}

bool IsMinimized(WindowHandle window)
{
    return WithWindow(window, false, [](State&, Window& record) { return record.minimized; });
}

bool IsMaximized(WindowHandle window)
{
    return WithWindow(window, false, [](State&, Window& record) { return record.maximized; });
}

bool IsTopmost(WindowHandle window)
{
    return (GetExStyle(window) & WindowStyles::ExTopmost) != 0;
}

// Null for a top-level window and for an unknown one alike.
WindowHandle GetParent(WindowHandle window)
{
    return WithWindow(window, WindowHandle(nullptr), [](State&, Window& record) { return Handle(record.parent); });
}

bool SetForegroundWindow(WindowHandle window)
{
    State& state = GetState();
    uintptr_t previous = 0;
    {
        std::lock_guard lock(state.mutex);
        if (Find(state, window) == nullptr)
            return false;
        // Already in front: success, with no Activate messages sent again.
        if (state.foreground == Id(window))
            return true;
        // The switch is complete before either window hears of it, so both procedures see the new
        // foreground. The old window is told first, and each message carries the other window's
        // handle in lParam.
        previous = state.foreground;
        state.foreground = Id(window);
    }
    if (previous != 0)
        SendMessage(Handle(previous), WindowMessages::Activate, WindowActivation::Inactive,
                    reinterpret_cast<intptr_t>(window));
    SendMessage(window, WindowMessages::Activate, WindowActivation::Active, intptr_t(previous));
    return true;
}

WindowHandle GetForegroundWindow()
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return Handle(state.foreground);
}

bool GetClientRect(WindowHandle window, WindowRect& rect)
{
    return WithWindow(window, false, [&](State&, Window& record) {
        WindowRect const insets = FrameInsets(record.style);
        // The outer size less the frame, in coordinates that start at (0, 0). An outer size of 816
        // by 639 with ThickFrame and Caption leaves 800 by 600; a window smaller than its frame
        // gives 0.
        int32_t const width = record.rect.right - record.rect.left - insets.left - insets.right;
        int32_t const height = record.rect.bottom - record.rect.top - insets.top - insets.bottom;
        rect = {0, 0, std::max(width, 0), std::max(height, 0)};
        return true;
    });
}

bool GetWindowRect(WindowHandle window, WindowRect& rect)
{
    return WithWindow(window, false, [&](State& state, Window& record) {
        // A child's stored rectangle is relative to its parent, so it is converted to screen
        // coordinates here.
        rect = ScreenRect(state, record);
        return true;
    });
}

bool GetMonitorInfo(WindowHandle window, MonitorInfo& info)
{
    return WithWindow(window, false, [&](State& state, Window& record) {
        // Copied under the lock, because SetMonitors may replace the list as soon as it is
        // released.
        info = NearestMonitor(state, ScreenRect(state, record));
        return true;
    });
}

void SetMonitors(std::vector<MonitorInfo> const& monitors)
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    // An empty list brings back the default monitor, as NearestMonitor relies on at least one.
    // Existing windows, maximized ones included, keep their rectangles.
    state.monitors = monitors.empty() ? DefaultMonitors() : monitors;
}

// The ramp is stored per window and only read back by GetDeviceGammaRamp; a new window starts with
// the identity ramp.
bool SetDeviceGammaRamp(WindowHandle window, GammaRamp const& ramp)
{
    return WithWindow(window, false, [&](State&, Window& record) {
        record.gamma = ramp;
        return true;
    });
}

bool GetDeviceGammaRamp(WindowHandle window, GammaRamp& ramp)
{
    return WithWindow(window, false, [&](State&, Window& record) {
        ramp = record.gamma;
        return true;
    });
}

CursorHandle SetCursor(CursorHandle cursor)
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    // Returns the previous cursor, so a caller can put it back later.
    return std::exchange(state.cursor, cursor);
}

CursorHandle GetCursor()
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.cursor;
}

int32_t ShowCursor(bool show)
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    // Calls are counted, so hides and shows must balance: from 0, two hides give -2 and it takes
    // two shows to return to 0.
    state.cursorShowCount += show ? 1 : -1;
    return state.cursorShowCount;
}

} // namespace GAME::WindowSystem
