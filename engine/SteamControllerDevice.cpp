/*
 * Turns Steam controller input into the event list that the input code reads. Bindings tie an
 * event id to a named action; their handles are looked up when Update finds a controller, and from
 * then on each Update polls the bindings of the current action set and fills m_events afresh. A
 * change of action set opens a short window in which button events are held back, so that a button
 * held across the change does not act in the new set as well. GetGlyphs uses the same handles to
 * find the pictures for an event's buttons.
 */
#include "engine/SteamControllerDevice.h"

#include "core/Log.h"
#include "engine/Engine.h"
#include "engine/Steamworks.h"

#include <cmath>

namespace GAME {
namespace {

// The glyph file of each action origin, from origin 1 on.
constexpr char const* kGlyphNames[] = {
    "button_a",       "button_b",
    "button_x",       "button_y",
    "shoulder_l",     "shoulder_r",
    "grip_l",         "grip_r",
    "button_start",   "button_select",
    "pad_l_touch",    "pad_l_swipe",
    "pad_l_click",    "pad_l_dpad_n",
    "pad_l_dpad_s",   "pad_l_dpad_w",
    "pad_l_dpad_e",   "pad_r_touch",
    "pad_r_swipe",    "pad_r_click",
    "pad_r_dpad_n",   "pad_r_dpad_s",
    "pad_r_dpad_w",   "pad_r_dpad_e",
    "trigger_l_pull", "trigger_l_click",
    "trigger_r_pull", "trigger_r_click",
    "stick_move",     "stick_click",
    "stick_dpad_n",   "stick_dpad_s",
    "stick_dpad_w",   "stick_dpad_e",
    "gyro",           "gyro",
    "gyro",           "gyro",
};
constexpr int32_t kGlyphCount = static_cast<int32_t>(sizeof(kGlyphNames) / sizeof(kGlyphNames[0]));
// The position in the table is the origin less one, so a name too many or too few would give every
// later origin the wrong picture.
static_assert(kGlyphCount == 38);

float ApplyDeadZone(float value, float deadZone)
{
    return deadZone > std::fabs(value) ? 0.0f : value;
}

} // namespace

SteamControllerDevice::SteamControllerDevice() : m_steamworks(Steamworks::Get()) {}

// The index returned is what SetActionSet, AddBinding and GetGlyphs expect. The set's handle is
// looked up right here, unlike those of the bindings.
unsigned SteamControllerDevice::AddActionSet(std::string const& name)
{
    m_actionSets.push_back({name, m_steamworks->ControllerGetActionSet(name)});
    return static_cast<unsigned>(m_actionSets.size() - 1);
}

// Only notes the wish; Update passes the set on to Steam. Asking for the current set again changes
// nothing, so repeated calls do not keep restarting the switching window.
void SteamControllerDevice::SetActionSet(unsigned index)
{
    if (static_cast<int>(index) == m_currentSet)
        return;
    m_currentSet = static_cast<int>(index);
    m_switching = true;
    m_switchTimer.Reset();
}

// Handles are filled in later by ResolveBindings, when Update finds a controller, so a binding
// added while one is connected waits for the next connection. An actionSetIndex of -1 makes the
// binding active in every set.
int SteamControllerDevice::AddBinding(unsigned eventId, std::string const& actionName, EventType kind,
                                      int actionSetIndex, float deadZone)
{
    ControllerBinding binding;
    binding.actionName = actionName;
    binding.kind = kind;
    binding.actionSetIndex = actionSetIndex;
    binding.eventId = eventId;
    binding.deadZone = deadZone;
    m_bindings.push_back(binding);
    int const index = static_cast<int>(m_bindings.size() - 1);
    // emplace keeps the first entry, so when several bindings share an event id, GetGlyphs shows
    // the buttons of the one added first.
    m_eventIdIndex.emplace(eventId, index);
    return index;
}

// Leaves the handle of the other kind at 0, because GetGlyphs and AddDebugLines tell analog from
// digital by which handle is set.
void SteamControllerDevice::ResolveBindings()
{
    for (ControllerBinding& binding : m_bindings) {
        if (binding.kind == Analog) {
            binding.digitalHandle = 0;
            binding.analogHandle = m_steamworks->ControllerGetAnalogHandle(binding.actionName);
        } else {
            binding.digitalHandle = m_steamworks->ControllerGetDigitalHandle(binding.actionName);
            binding.analogHandle = 0;
        }
    }
}

void SteamControllerDevice::AddEvent(ControllerBinding const& binding, float x, float y, bool pressed)
{
    InputDevice::ControllerEvent event;
    event.eventId = static_cast<int32_t>(binding.eventId);
    event.x = x;
    event.y = y;
    event.pressed = pressed ? 1 : 0;
    m_events.push_back(event);
}

// Looks for a controller while there is none, then polls the bindings. Events last until the next
// call, so they have to be read between two updates.
void SteamControllerDevice::Update(int frameTime)
{
    m_events.clear();

    if (!m_connected) {
        // The countdown is not restarted: once it has run out, every update
        // asks until a controller is found.
        m_reconnectCountdown -= frameTime;
        if (m_reconnectCountdown < 1 && m_steamworks->ControllerIsConnected()) {
            m_connected = true;
            ResolveBindings();
        }
    }

    if (m_connected) {
        // Sent on every connected update and not just on a change, so a controller found later
        // gets the current set too. An index of -1 or one past the list sends nothing.
        if (m_currentSet != -1 && static_cast<size_t>(m_currentSet) < m_actionSets.size())
            m_steamworks->ControllerSetActionSet(m_actionSets[static_cast<size_t>(m_currentSet)].handle);

        for (ControllerBinding& binding : m_bindings) {
            // A skipped binding keeps its pressed flag, so its state is compared again only once
            // its set is back.
            if (binding.actionSetIndex != -1 && binding.actionSetIndex != m_currentSet)
                continue;
            if (binding.kind == Analog) {
                m_lastAnalog = m_steamworks->ControllerGetAnalogData(binding.analogHandle);
                // Analog bindings report on every update, even at rest with 0, 0, and also while a
                // switch is under way.
                AddEvent(binding, ApplyDeadZone(m_lastAnalog.x, binding.deadZone),
                         ApplyDeadZone(m_lastAnalog.y, binding.deadZone), false);
                continue;
            }
            m_lastDigital = m_steamworks->ControllerGetDigitalData(binding.digitalHandle);
            if (m_lastDigital.state) {
                // A held kind reports on each update while the button is down, the other digital
                // kinds only on the change from up to down.
                if (!binding.previouslyPressed || binding.kind == DigitalHeld) {
                    binding.previouslyPressed = true;
                    // The flag above is set even though the event is held back. A button still
                    // down when the window ends thus counts as already pressed and sends no late
                    // press; only the held kind starts reporting then.
                    if (!m_switching)
                        AddEvent(binding, 0.0f, 0.0f, true);
                }
            } else if (binding.previouslyPressed) {
                if (binding.kind == DigitalPressRelease && !m_switching)
                    AddEvent(binding, 0.0f, 0.0f, false);
                // Cleared whether or not a release was reported, as otherwise the next press would
                // not count as new.
                binding.previouslyPressed = false;
            }
        }

        m_disconnectCountdown -= frameTime;
        // Steam is asked about the connection once per period rather than on every update, so a
        // lost controller may go unnoticed until the countdown runs out.
        if (m_disconnectCountdown < 1) {
            if (!m_steamworks->ControllerIsConnected()) {
                m_connected = false;
                // With no time left to wait, the next update asks for a controller at once.
                m_reconnectCountdown = 0;
            }
            m_disconnectCountdown = kDisconnectCheckPeriod;
        }

        m_switchTimer.Update(false);
        // Tested after the bindings, so the update in which the window runs out still holds back
        // its button events.
        if (m_switching && m_switchTimer.GetTotalElapsedTime() >= kSwitchingMilliseconds)
            m_switching = false;
    }

    if (gEngine != nullptr && gEngine->GetControllerDebugging())
        AddDebugLines();
}

// Reads every binding again, whatever its set, and shows analog values before the dead zone is
// applied. This makes it possible to compare the raw input with the events sent.
void SteamControllerDevice::AddDebugLines() const
{
    if (!m_connected) {
        AddStatisticLine("Controller: Disconnected");
        AddStatisticLine("ReconnectTimer: %i", m_reconnectCountdown);
        return;
    }
    AddStatisticLine("Controller: Connected");
    AddStatisticLine("DisconnectTimer: %i", m_disconnectCountdown);
    AddStatisticLine("CurrentSet: %i", m_currentSet);
    for (ControllerBinding const& binding : m_bindings) {
        if (binding.analogHandle != 0) {
            SteamControllerAnalogData const data = m_steamworks->ControllerGetAnalogData(binding.analogHandle);
            AddStatisticLine("[%i] Binding %s: %f, %f", binding.actionSetIndex, binding.actionName.c_str(),
                             static_cast<double>(data.x), static_cast<double>(data.y));
        } else if (binding.digitalHandle != 0) {
            SteamControllerDigitalData const data = m_steamworks->ControllerGetDigitalData(binding.digitalHandle);
            AddStatisticLine("[%i] Binding %s: %i (prev %i)", binding.actionSetIndex, binding.actionName.c_str(),
                             data.state ? 1 : 0, binding.previouslyPressed ? 1 : 0);
        }
    }
}

// Origins count from 1: origin 3 with large set gives "ui/hud/gamepad/large/button_x.tex", while 0
// and 39 lie outside the table and give an empty path.
std::string SteamControllerDevice::GetGlyphPath(int32_t origin, bool large)
{
    if (origin < 1 || origin > kGlyphCount)
        return std::string();
    return std::string(large ? "ui/hud/gamepad/large/" : "ui/hud/gamepad/") + kGlyphNames[origin - 1] + ".tex";
}

// Appends to out without clearing it, and adds nothing for an unknown event id or when Steam has
// no answer. An event may be bound to several buttons, so several paths can come back.
void SteamControllerDevice::GetGlyphs(int actionSetIndex, unsigned eventId, bool large,
                                      std::vector<std::string>& out) const
{
    auto const found = m_eventIdIndex.find(eventId);
    if (found == m_eventIdIndex.end())
        return;
    ControllerBinding const& binding = m_bindings[static_cast<size_t>(found->second)];
    // An index that names no set asks with no set, which the client answers with nothing.
    ControllerActionSetHandle const set =
        actionSetIndex >= 0 && static_cast<size_t>(actionSetIndex) < m_actionSets.size()
            ? m_actionSets[static_cast<size_t>(actionSetIndex)].handle
            : 0;
    // The list is a member filled even in this const method, so two threads must not call it on
    // the same device at once.
    m_originList.clear();
    bool const answered = binding.digitalHandle != 0
                              ? m_steamworks->ControllerGetDigitalGlyphs(set, binding.digitalHandle, m_originList)
                              : m_steamworks->ControllerGetAnalogGlyphs(set, binding.analogHandle, m_originList);
    if (!answered)
        return;
    for (int32_t const origin : m_originList) {
        std::string path = GetGlyphPath(origin, large);
        // Origins that the table does not know are left out rather than passed on as empty paths.
        if (!path.empty())
            out.push_back(std::move(path));
    }
}

} // namespace GAME
