#pragma once

#include <cstdint>

namespace GAME {

class NetPacket;

enum CharacterActionType : int32_t
{
    CHARACTER_ACTION_INVALID = 0,
    CHARACTER_ACTION_IDLE = 1,
    CHARACTER_ACTION_RANDOM_IDLE = 2,
    CHARACTER_ACTION_LONG_IDLE = 3,
    CHARACTER_ACTION_MOVE = 4,
    CHARACTER_ACTION_WALK = 5,
    CHARACTER_ACTION_PICK_UP = 6,
    CHARACTER_ACTION_USE = 7,
    CHARACTER_ACTION_ATTACK = 8,
    CHARACTER_ACTION_TAKE_STUN = 9,
    CHARACTER_ACTION_TAKE_KNOCKDOWN = 10,
    CHARACTER_ACTION_TAKE_HIT = 11,
    CHARACTER_ACTION_TAKE_SLEEP = 12,
    CHARACTER_ACTION_IMMOBILIZE = 13,
    CHARACTER_ACTION_TAKE_TRAP = 14,
    CHARACTER_ACTION_DIE = 15,
    CHARACTER_ACTION_CHAT = 16,
    CHARACTER_ACTION_LOOK_AT = 17,
    CHARACTER_ACTION_PLAY_ANIMATION = 18,
    CHARACTER_ACTION_SPAWN = 19,
    CHARACTER_ACTION_RESPAWN = 20,
    CHARACTER_ACTION_MOUNT = 21,
    CHARACTER_ACTION_DISMOUNT = 22,
};

enum CharacterActionPermission : int32_t
{
    CHARACTER_ACTION_PERMISSION_EXECUTE = 0,
    CHARACTER_ACTION_PERMISSION_QUEUE = 1,
    CHARACTER_ACTION_PERMISSION_DELETE = 2,
    CHARACTER_ACTION_PERMISSION_QUERY = 3,
    CHARACTER_ACTION_PERMISSION_INTERRUPT = 4,
};

// "Unknown" for a value outside the table.
char const* CharacterActionTypeToString(CharacterActionType type);
char const* CharacterActionPermissionToString(CharacterActionPermission permission);

// A character's action (moving, attacking, dying ...). The host implements
// the actions; the engine only sends them (NetworkShim::SendCharacterAction)
// and asks two of the operations below. Hosts derive from it, so the order of
// the virtual operations is fixed, like NetworkControllerBase's. Main thread.
class CharacterAction
{
public:
    CharacterAction() = default;
    CharacterAction(CharacterAction const&) = default;
    CharacterAction& operator=(CharacterAction const&) = default;
    virtual ~CharacterAction() = default;

    // 1 to 7: the host's own.
    virtual void ActionOperation1() = 0;
    virtual void ActionOperation2() = 0;
    virtual void ActionOperation3() = 0;
    virtual void ActionOperation4() = 0;
    virtual void ActionOperation5() = 0;
    virtual void ActionOperation6() = 0;
    virtual void ActionOperation7() = 0;
    // 8: a new packet the caller owns; null for an action that is not sent.
    virtual NetPacket* CreateNetPacket() = 0;
    // 9 to 14: the host's own.
    virtual void ActionOperation9() = 0;
    virtual void ActionOperation10() = 0;
    virtual void ActionOperation11() = 0;
    virtual void ActionOperation12() = 0;
    virtual void ActionOperation13() = 0;
    virtual void ActionOperation14() = 0;
    // 15: the object id the packet statistics record for the action.
    virtual uint32_t GetNetLogObjectId() = 0;
    // Whether `incoming` may run while `current` does.
    virtual CharacterActionPermission QueryActionPermission(CharacterAction* current, CharacterAction* incoming);
};

} // namespace GAME
