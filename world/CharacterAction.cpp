/*
 * Gives action types and permissions readable names from tables indexed by the enum value, and
 * answers the permission query for actions that do not override it.
 */
#include "world/CharacterAction.h"

#include <iterator>

namespace GAME {

namespace {
// An entry's position is its type's value, 0 to 22, so a new name must go in at its enumerator's
// place.
constexpr char const* kActionTypeNames[] = {
    "Invalid", "Idle",     "RandomIdle",    "LongIdle", "Move",      "Walk",       "PickUp",   "Use",
    "Attack",  "TakeStun", "TakeKnockdown", "TakeHit",  "TakeSleep", "Immobilize", "TakeTrap", "Die",
    "Chat",    "LookAt",   "PlayAnimation", "Spawn",    "Respawn",   "Mount",      "Dismount",
};
constexpr char const* kPermissionNames[] = {"Execute", "Queue", "Delete", "Query", "Interrupt"};

template <size_t N> char const* NameOf(char const* const (&names)[N], int32_t value)
{
    // With five permission names, 4 gives "Interrupt", while 5 and -1 both give "Unknown".
    return value >= 0 && static_cast<size_t>(value) < N ? names[value] : "Unknown";
}
} // namespace

char const* CharacterActionTypeToString(CharacterActionType type)
{
    return NameOf(kActionTypeNames, type);
}

char const* CharacterActionPermissionToString(CharacterActionPermission permission)
{
    return NameOf(kPermissionNames, permission);
}

// Neither argument is looked at: by default the answer is to queue.
CharacterActionPermission CharacterAction::QueryActionPermission(CharacterAction*, CharacterAction*)
{
    return CHARACTER_ACTION_PERMISSION_QUEUE;
}

} // namespace GAME
