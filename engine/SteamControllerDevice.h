#pragma once

#include "core/Timer.h"
#include "engine/InputDevice.h"
#include "platform/SteamAPI.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace GAME {

class Steamworks;

// Turns the Steam controller's action sets and actions into the engine's
// controller events. The game registers action sets and bindings; every
// update asks the client for the bindings of the current set and makes
// press, release and stick events, watches the connection and answers which
// glyph textures show a binding. Made by Steamworks::Initialize and updated
// by Steamworks::Update. Main thread only.
class SteamControllerDevice
{
public:
    // How the client is asked again for a controller after losing it, and
    // how often a connected one is checked, in frame-time units.
    static constexpr int kReconnectPeriod = 3000;
    static constexpr int kDisconnectCheckPeriod = 5000;
    // Digital events stay quiet this long after the action set changed, so
    // that the button that switched sets does not act in the new one.
    static constexpr int kSwitchingMilliseconds = 100;

    enum EventType
    {
        // One event when the button goes down.
        DigitalPress = 0,
        // An event when it goes down and one when it comes up.
        DigitalPressRelease = 1,
        // An event on every update while it is down.
        DigitalHeld = 2,
        // An event on every update with x and y.
        Analog = 3,
    };

    struct ControllerBinding
    {
        std::string actionName;
        EventType kind = DigitalPress;
        // -1: active in every set.
        int actionSetIndex = -1;
        unsigned eventId = 0;
        ControllerDigitalActionHandle digitalHandle = 0;
        ControllerAnalogActionHandle analogHandle = 0;
        float deadZone = 0.0f;
        bool previouslyPressed = false;
    };

    SteamControllerDevice();

    // Returns the new set's index.
    unsigned AddActionSet(std::string const& name);
    void SetActionSet(unsigned index);
    int GetActionSet() const { return m_currentSet; }
    // Returns the binding's index. An event id bound before keeps its first
    // binding for GetGlyphs. Handles are resolved at the next connection.
    int AddBinding(unsigned eventId, std::string const& actionName, EventType kind, int actionSetIndex, float deadZone);

    void Update(int frameTime);
    // The events of the last update.
    std::vector<InputDevice::ControllerEvent> const& GetEvents() const { return m_events; }
    bool IsConnected() const { return m_connected; }

    // Appends the glyph textures of the binding of `eventId` ("large/" ones
    // when `large`); `out` is not emptied.
    void GetGlyphs(int actionSetIndex, unsigned eventId, bool large, std::vector<std::string>& out) const;
    // The glyph texture of one action origin (1 to 38); empty for any other.
    static std::string GetGlyphPath(int32_t origin, bool large);

private:
    struct ActionSet
    {
        std::string name;
        ControllerActionSetHandle handle = 0;
    };

    void ResolveBindings();
    void AddEvent(ControllerBinding const& binding, float x, float y, bool pressed);
    void AddDebugLines() const;

    bool m_connected = false;
    Steamworks* m_steamworks;
    std::vector<InputDevice::ControllerEvent> m_events;
    mutable std::vector<int32_t> m_originList;
    std::vector<ActionSet> m_actionSets;
    int m_currentSet = -1;
    std::vector<ControllerBinding> m_bindings;
    int m_reconnectCountdown = 0;
    SteamControllerAnalogData m_lastAnalog;
    SteamControllerDigitalData m_lastDigital;
    std::unordered_map<unsigned, int> m_eventIdIndex;
    int m_disconnectCountdown = 0;
    bool m_switching = false;
    SystemTimer m_switchTimer;
};

} // namespace GAME
