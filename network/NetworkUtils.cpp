/*
 * Turns packet types, socket error numbers and database texts into forms that logs and packets can
 * carry, and turns some of them back. Two constant tables serve the types and errors: one is
 * indexed directly by packet type, the other is searched row by row, by socket error code or by
 * system error number. A system error number has to go through GetSocketErrorFromSystemError
 * before the two error text functions can name it. The database pair keeps no state and asks for
 * the current archive on each call. Unknown input gives a fallback text or number.
 */
#include "network/NetworkUtils.h"

#include "core/PathUtils.h"
#include "engine/EngineAccess.h"
#include "platform/IpSockets.h"
#include "resources/DatabaseArchive.h"

#include <cerrno>
#include <cstddef>

namespace GAME {

namespace {

// Indexed by type; the one gap (15) is null.
char const* const kPacketTypeNames[PACKET_TYPE_LAST + 1] = {
    "ClientServerQueryPacket",                // 0
    "ServerConnectRequestPacket",             // 1
    "ServerConnectAckPacket",                 // 2
    "ServerConnectRejectPacket",              // 3
    "ConnectionVerifyPacket",                 // 4
    "ClientReadyPacket",                      // 5
    "DisconnectClientPacket",                 // 6
    "HeartbeatPacket",                        // 7
    "HeartbeatResponsePacket",                // 8
    "ClientDisconnectPacket",                 // 9
    "RemoveClientPacket",                     // 10
    "RequestResendPacket",                    // 11
    "LinkControlAckPacket",                   // 12
    "LinkMTUTestPacket",                      // 13
    "FragmentPacket",                         // 14
    nullptr,                                  // 15
    "SteamAuthRequestPacket",                 // 16
    "SteamAuthResponsePacket",                // 17
    "QuestMessagePacket",                     // 18
    "ChatPacket",                             // 19
    "RemoveEntityPacket",                     // 20
    "FrustumUpdatePacket",                    // 21
    "AllPlayersHeartbeatPacket",              // 22
    "SinglePlayersHeartbeatPacket",           // 23
    "AllPlayersBasicInfoPacket",              // 24
    "SinglePlayerBasicInfoPacket",            // 25
    "WorldInitPacket",                        // 26
    "RemoteMessagePacket",                    // 27
    "RemoteWMessagePacket",                   // 28
    "PlayerPositionUpdatePacket",             // 29
    "PktType_PartyRequestResponsePacket",     // 30
    "ShowEntityPacket",                       // 31
    "SpawnPlayerPacket",                      // 32
    "SpawnActorPacket",                       // 33
    "CreateItemPacket",                       // 34
    "CreateEntityPacket",                     // 35
    "ServerSpawnCompletePacket",              // 36
    "AckEntityPacket",                        // 37
    "NackEntityPacket",                       // 38
    "WarpEntityPacket",                       // 39
    "ExperienceNotificationPacket",           // 40
    "InspectHelperPacket",                    // 41
    "InspectRequestPacket",                   // 42
    "TradeInitiatePacket",                    // 43
    "TradeCancelPacket",                      // 44
    "TradeSetGoldPacket",                     // 45
    "TradeAddItemPacket",                     // 46
    "TradeRemoveItemPacket",                  // 47
    "TradeFinalizePacket",                    // 48
    "CreateItemTeleportPacket",               // 49
    "DestroyItemTeleportPacket",              // 50
    "CreateGravestonePacket",                 // 51
    "DestroyGravestonePacket",                // 52
    "StartTeleportPacket",                    // 53
    "NRLoaderStatePacket",                    // 54
    "StartServerRespawnPacket",               // 55
    "MarketC2SUpdateRequestPacket",           // 56
    "MarketC2SSellBackPacket",                // 57
    "MarketC2SPurchaseRequestPacket",         // 58
    "MarketS2CStatusUpdatePacket",            // 59
    "MarketS2CPurchaseDeniedPacket",          // 60
    "MarketS2CPurchaseConfirmationPacket",    // 61
    "MarketS2CUpdatePacket",                  // 62
    "GameWonPacket",                          // 63
    "UnJoinLeaderPacket",                     // 64
    "EngageNpcRequestPacket",                 // 65
    "EngageNpcResponsePacket",                // 66
    "DisengageNpcPacket",                     // 67
    "EngageShrineRequestPacket",              // 68
    "EngageShrineResponsePacket",             // 69
    "DisengageShrinePacket",                  // 70
    "CleanseShrineConfigCmdPacket",           // 71
    "CleanseShrinePacket",                    // 72
    "StartShrineProxyPacket",                 // 73
    "ShrineRewardPacket",                     // 74
    "EngageContainerRequestPacket",           // 75
    "EngageContainerResponsePacket",          // 76
    "DisengageContainerPacket",               // 77
    "QuestCommandDeclareTokensPacket",        // 78
    "QuestCommandMovePacket",                 // 79
    "QuestCommandWalkPacket",                 // 80
    "QuestCommandPlayAnimationPacket",        // 81
    "QuestCommandUseSkillPacket",             // 82
    "QuestCommandLockDoorPacket",             // 83
    "QuestCommandOpenDoorPacket",             // 84
    "QuestCommandOpenDynGridEntrancePacket",  // 85
    "QuestCommandEnableMonsterSkillsPacket",  // 86
    "QuestCommandBeginQuestTaskPacket",       // 87
    "QuestCommandCompleteQuestTaskPacket",    // 88
    "QuestCommandCompleteQuestPacket",        // 89
    "QuestCommandGiveTokenPacket",            // 90
    "QuestCommandRemoveTokenPacket",          // 91
    "QuestCommandEventPacket",                // 92
    "QuestCommandGlobalEventPacket",          // 93
    "QuestCommandUiNotifyPacket",             // 94
    "QuestCommandDestroyDestructiblePacket",  // 95
    "QuestCommandTakeItemPacket",             // 96
    "MonsterUseControllerPacket",             // 97
    "PostPetSpawnPacket",                     // 98
    "GameBalanceUpdatePacket",                // 99
    "DifficultyRampUpdatePacket",             // 100
    "SetPetBonusPacket",                      // 101
    "RemovePetBonusPacket",                   // 102
    "AddPetBonusFxPakPacket",                 // 103
    "RemovePetBonusFxPakPacket",              // 104
    "SetMutatorPacket",                       // 105
    "ClearMutatorsPacket",                    // 106
    "MutatorRequestPacket",                   // 107
    "ControlPlayerRespawnPacket",             // 108
    "RequestSurvivalModeDataPacket",          // 109
    "SurvivalModeDataPacket",                 // 110
    "SetSurvivalTimerPacket",                 // 111
    "SetSurvivalWaveTierPacket",              // 112
    "SetSurvivalRestartsPacket",              // 113
    "SyncObjectivesPacket",                   // 114
    "NpcTalkPacket",                          // 115
    "PlayVideoRequestPacket",                 // 116
    "PlayVideoCommandPacket",                 // 117
    "StopVideoRequestPacket",                 // 118
    "DungeonProgressToServerPacket",          // 119
    "DungeonProgressToClientPacket",          // 120
    "FloorProgressToClientPacket",            // 121
    "RequestDungeonDataPacket",               // 122
    "DungeonSoundPacket",                     // 123
    "SetDungeonTimerPacket",                  // 124
    "EngageEndlessShrineRequestPacket",       // 125
    "EngageEndlessShrineResponsePacket",      // 126
    "DisengageEndlessShrinePacket",           // 127
    "IdleActionPacket",                       // 128
    "LongIdleActionPacket",                   // 129
    "MoveToPacket",                           // 130
    "WalkPacket",                             // 131
    "JumpToAttackPacket",                     // 132
    "MoveAttackPacket",                       // 133
    "PickUpItemPacket",                       // 134
    "UseItemPacket",                          // 135
    "AttackPacket",                           // 136
    "TakeStunPacket",                         // 137
    "TakeKnockdownPacket",                    // 138
    "TakeHitPacket",                          // 139
    "TakeSleepPacket",                        // 140
    "ImmobilizePacket",                       // 141
    "TakeTrapPacket",                         // 142
    "DiePacket",                              // 143
    "ChatActionPacket",                       // 144
    "LookAtActionPacket",                     // 145
    "PlayAnimationActionPacket",              // 146
    "EngageNpcPacket",                        // 147
    "SpawnActionPacket",                      // 148
    "RespawnPacket",                          // 149
    "ChatCommandUseSkill",                    // 150
    "WakeUpActionPacket",                     // 151
    "RotateActionPacket",                     // 152
    "AttachItemConfigCmdPacket",              // 153
    "DetachItemConfigCmdPacket",              // 154
    "ReleasePetConfigCmdPacket",              // 155
    "UseItemConfigCmdPacket",                 // 156
    "UseItemOnConfigCmdPacket",               // 157
    "CompleteRelicsConfigCmdPacket",          // 158
    "PickupItemConfigCmdPacket",              // 159
    "CreateRemoveSkillBuffConfigCmdPacket",   // 160
    "SkillTargetResultConfigCmdPacket",       // 161
    "IncBaseStrengthConfigCmdPacket",         // 162
    "DecBaseStrengthConfigCmdPacket",         // 163
    "IncBaseDexterityConfigCmdPacket",        // 164
    "DecBaseDexterityConfigCmdPacket",        // 165
    "IncBaseIntelligenceConfigCmdPacket",     // 166
    "DecBaseIntelligenceConfigCmdPacket",     // 167
    "IncBaseLifeConfigCmdPacket",             // 168
    "DecBaseLifeConfigCmdPacket",             // 169
    "IncBaseManaConfigCmdPacket",             // 170
    "DecBaseManaConfigCmdPacket",             // 171
    "ResetAttributesConfigCmdPacket",         // 172
    "ReleaseTrapConfigCmdPacket",             // 173
    "ReleaseStunConfigCmdPacket",             // 174
    "ReleaseKnockdownConfigCmdPacket",        // 175
    "ReleaseSleepConfigCmdPacket",            // 176
    "ReleaseImmobilizeConfigCmdPacket",       // 177
    "CreateProjectileConfigCmdPacket",        // 178
    "SpawnObjectConfigCmdPacket",             // 179
    "SkillStateUpdateConfigCmdPacket",        // 180
    "SkillActiveStateUpdateConfigCmdPacket",  // 181
    "RemoveInventoryItemConfigCmdPacket",     // 182
    "AddInventoryItemConfigCmdPacket",        // 183
    "CreateArtifactConfigCmdPacket",          // 184
    "EnchanterRecoveryConfigCmdPacket",       // 185
    "EnchanterDismantleConfigCmdPacket",      // 186
    "EnchanterTinkerConfigCmdPacket",         // 187
    "TransmuteItemsConfigCmdPacket",          // 188
    "ReclaimDevotionPointConfigCmdPacket",    // 189
    "FixedItemStateChangeConfigCmdPacket",    // 190
    "FixedItemTargetConfigCmdPacket",         // 191
    "FixedItemSkillTargetConfigCmdPacket",    // 192
    "UpdatePositionPacket",                   // 193
    "JoinPartyConfigCmdPacket",               // 194
    "InvitePartyConfigCmdPacket",             // 195
    "GiveGoldPacket",                         // 196
    "BonusToClientPacket",                    // 197
    "BonusToServerPacket",                    // 198
    "FactionToClientPacket",                  // 199
    "PlaySoundConfigCmdPacket",               // 200
    "RequestAllyAttackConfigCmdPacket",       // 201
    "RequestAllyMoveConfigCmdPacket",         // 202
    "ShowCharacterConfigCmdPacket",           // 203
    "StartStopDamageEffectConfigCmdPacket",   // 204
    "ActivateSkillConfigCmdPacket",           // 205
    "QuestMoveCompletedConfigCmdPacket",      // 206
    "QuestAnimationCompletedConfigCmdPacket", // 207
    "SetCausesAngerConfigCmdPacket",          // 208
    "SetInvincibleConfigCmdPacket",           // 209
    "SetFactionConfigCmdPacket",              // 210
    "AdjustFactionConfigCmdPacket",           // 211
    "ServerAnnouncePacket",                   // 212
    "StaticShrineStateChangeConfigCmdPacket", // 213
    "AttachPetAutocastConfigCmdPacket",       // 214
    "TakeBonusConfigCmdPacket",               // 215
    "PingPacket",                             // 216
    "VoiceChatPacket",                        // 217
    "QuestCommandLockChestPacket",            // 218
    "SkillAugmentUpdateConfigCmdPacket",      // 219
    "DebugMessage",                           // 220
};

// One row links three views of the same failure: the Winsock number, its constant's name for logs,
// and the local errno value. A table is needed because errno numbering differs between systems: a
// reset connection is 10054 in Winsock, but 104 on Linux and 54 on macOS.
struct SocketError
{
    // The key of FindSocketError. It differs in every row, so a code names at most one of them.
    int code;
    char const* name;
    // The POSIX error of the same meaning, or 0 when there is none.
    int errorNumber;
};

// Both searches run from the top and stop at the first match, so the order would matter only if
// two rows shared an errorNumber. A new row without a POSIX counterpart needs 0 there, as 11001 to
// 11004 have; any other filler could be matched by an unrelated system error.
SocketError const kSocketErrors[] = {
    {10004, "WSAEINTR", EINTR},
    {10013, "WSAEACCES", EACCES},
    {10014, "WSAEFAULT", EFAULT},
    {10022, "WSAEINVAL", EINVAL},
    {10024, "WSAEMFILE", EMFILE},
    {10035, "WSAEWOULDBLOCK", EWOULDBLOCK},
    {10036, "WSAEINPROGRESS", EINPROGRESS},
    {10037, "WSAEALREADY", EALREADY},
    {10038, "WSAENOTSOCK", ENOTSOCK},
    {10039, "WSAEDESTADDRREQ", EDESTADDRREQ},
    {10040, "WSAEMSGSIZE", EMSGSIZE},
    {10041, "WSAEPROTOTYPE", EPROTOTYPE},
    {10042, "WSAENOPROTOOPT", ENOPROTOOPT},
    {10043, "WSAEPROTONOSUPPORT", EPROTONOSUPPORT},
    {10044, "WSAESOCKTNOSUPPORT", ESOCKTNOSUPPORT},
    {10045, "WSAEOPNOTSUPP", EOPNOTSUPP},
    {10046, "WSAEPFNOSUPPORT", EPFNOSUPPORT},
    {10047, "WSAEAFNOSUPPORT", EAFNOSUPPORT},
    {10048, "WSAEADDRINUSE", EADDRINUSE},
    {10049, "WSAEADDRNOTAVAIL", EADDRNOTAVAIL},
    {10050, "WSAENETDOWN", ENETDOWN},
    {10051, "WSAENETUNREACH", ENETUNREACH},
    {10052, "WSAENETRESET", ENETRESET},
    {10053, "WSAECONNABORTED", ECONNABORTED},
    {10054, "WSAECONNRESET", ECONNRESET},
    {10055, "WSAENOBUFS", ENOBUFS},
    {10056, "WSAEISCONN", EISCONN},
    {10057, "WSAENOTCONN", ENOTCONN},
    {10058, "WSAESHUTDOWN", ESHUTDOWN},
    {10060, "WSAETIMEDOUT", ETIMEDOUT},
    {10061, "WSAECONNREFUSED", ECONNREFUSED},
    {10064, "WSAEHOSTDOWN", EHOSTDOWN},
    {10065, "WSAEHOSTUNREACH", EHOSTUNREACH},
    {10067, "WSAEPROCLIM", 0},
    {10091, "WSASYSNOTREADY", 0},
    {10092, "WSAVERNOTSUPPORTED", 0},
    {10093, "WSANOTINITIALISED", 0},
    {10101, "WSAEDISCON", 0},
    {10107, "WSASYSCALLFAILURE", 0},
    {10109, "WSATYPE_NOT_FOUND", 0},
    {11001, "WSAHOST_NOT_FOUND", 0},
    {11002, "WSATRY_AGAIN", 0},
    {11003, "WSANO_RECOVERY", 0},
    {11004, "WSANO_DATA", 0},
};

// The fallback for system errors that have no row. It is itself in the table, with errorNumber 0,
// so GetErrorAsText still names it and FormatNetworkErrorMessage adds no system text to it.
constexpr int kSystemCallFailure = 10107;

// Takes the Winsock number, not errno. The result points into the static table, so callers may
// keep it and must not free it. Null means that the code has no row, which includes 0.
SocketError const* FindSocketError(int code)
{
    // The loop variable has to be a reference: with a copy, the address returned would dangle.
    for (SocketError const& error : kSocketErrors)
        if (error.code == code)
            return &error;
    return nullptr;
}

} // namespace

// The position of a name in the table is its type number, so 7 gives "HeartbeatPacket". Inserting
// or dropping a row there would shift the names of the types after it.
std::string GetPacketTypeAsText(PACKET_TYPE type)
{
    // The range check has to come before the index, because a type past PACKET_TYPE_LAST would
    // read beyond the array. Such a type becomes null here, so that it shares one fallback with
    // the gap at 15.
    char const* name = type <= PACKET_TYPE_LAST ? kPacketTypeNames[type] : nullptr;
    // The null test matters for types in range too: building a std::string from a null pointer is
    // undefined behaviour, and type 15 has no name.
    return name != nullptr ? name : "Unknown Packet Type";
}

// Answers by raw type number, so the cases have to be kept in step with the rows of
// kPacketTypeNames by hand. By that table they are heartbeats (7, 8, 22, 23), frustum updates
// (21), basic player info (24, 25), idle actions (128, 129) and voice chat (217). A number without
// a case, known or not, is not excluded.
bool GetPacketTypeIsExcludedFromLog(PACKET_TYPE type)
{
    switch (static_cast<uint32_t>(type)) {
    case 7:
    case 8:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 128:
    case 129:
    case 217:
        return true;
    default:
        return false;
    }
}

// A raw errno value has no row here and comes out as "UNKNOWN ERROR", so it must be converted
// first: on Linux, 111 becomes 10061, which reads "WSAECONNREFUSED".
std::string GetErrorAsText(int code)
{
    SocketError const* error = FindSocketError(code);
    return error != nullptr ? error->name : "UNKNOWN ERROR";
}

// Searches the table the other way round, from errno value to code. Whatever goes in, the result
// is a code that has a row, so GetErrorAsText can name it.
int GetSocketErrorFromSystemError(int errorNumber)
{
    // EAGAIN is EWOULDBLOCK here, but not on every system.
    if (errorNumber == EAGAIN)
        errorNumber = EWOULDBLOCK;
    // Rows with errorNumber 0 are passed over, because 0 there means no counterpart. Without that
    // test, an argument of 0 would match the first such row and come back as 10067 (WSAEPROCLIM);
    // with it, 0 gives 10107 like other numbers without a row.
    for (SocketError const& error : kSocketErrors)
        if (error.errorNumber != 0 && error.errorNumber == errorNumber)
            return error.code;
    return kSystemCallFailure;
}

// There are three outcomes: 10054 gives the name and the system's text for ECONNRESET, 11001 gives
// "WSAHOST_NOT_FOUND" alone because its row has no errno value, and 5 gives "UNKNOWN ERROR" alone
// because it has no row.
std::string FormatNetworkErrorMessage(int code)
{
    std::string text = GetErrorAsText(code);
    SocketError const* error = FindSocketError(code);
    // The system text is fetched by errorNumber, not by code, because the system's messages follow
    // its own numbering. The null test must come first, since an unknown code has no row to read.
    if (error != nullptr && error->errorNumber != 0)
        text += GetSystemErrorText(error->errorNumber);
    return text;
}

// The table is searched with the folded form of the text, so spellings that differ only in case or
// separators share one index. An absent text and a missing database give the same result, and the
// caller cannot tell them apart. The index is a position in this machine's string table, so it
// names the same text on another machine only where the tables agree.
unsigned StringToNetworkIndex(std::string const& name)
{
    DatabaseArchive const* archive = CurrentDatabaseArchive();
    if (archive == nullptr)
        return kNoNetworkIndex;
    int const index = archive->GetStringTable().IndexOf(ToLowerBackslashPath(name));
    // The sign is tested before the cast, and 0 has to pass because it is a proper index. A bare
    // cast would turn a negative result such as -5 into 0xFFFFFFFB, which is not kNoNetworkIndex.
    return index < 0 ? kNoNetworkIndex : static_cast<unsigned>(index);
}

// The way back from StringToNetworkIndex. It gives the table's own spelling, which may differ from
// the one the sender started with. An empty result stands for each kind of failure: no database,
// kNoNetworkIndex, or an index for which the archive has no text.
std::string NetworkIndexToString(unsigned index)
{
    // Indices above 0x7FFFFFFF are turned away before the cast to int, which would make them
    // negative. kNoNetworkIndex is among them, so an absent text comes out of the round trip as an
    // empty string.
    DatabaseArchive const* archive = CurrentDatabaseArchive();
    if (archive == nullptr || index > 0x7FFFFFFFu)
        return {};
    char const* text = archive->GetString(static_cast<int>(index));
    return text != nullptr ? text : std::string();
}

} // namespace GAME
