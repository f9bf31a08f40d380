#pragma once

#include "network/NetPacket.h"

#include <string>

namespace GAME {

// Texts and numbers for logs and packets. Any thread may call them; the
// database look-ups need the engine's database loaded.

// The type's display name, or "Unknown Packet Type".
std::string GetPacketTypeAsText(PACKET_TYPE type);
// The frequent types whose per-packet log lines are skipped.
bool GetPacketTypeIsExcludedFromLog(PACKET_TYPE type);
// The socket error constant's name ("WSAECONNRESET"), or "UNKNOWN ERROR".
std::string GetErrorAsText(int code);
// The socket error number for a system error number (EAGAIN gives 10035);
// 10107 (WSASYSCALLFAILURE) for one without a socket error of its own.
int GetSocketErrorFromSystemError(int errorNumber);
// The name followed directly by the system's message for the error; only
// the name when the system has none.
std::string FormatNetworkErrorMessage(int code);

// What StringToNetworkIndex gives for a text the database does not hold.
constexpr unsigned kNoNetworkIndex = 0xFFFFFFFFu;
// The index of a database text (any separators, any case) in the database's
// string table, so that it travels as 4 bytes; kNoNetworkIndex when absent.
unsigned StringToNetworkIndex(std::string const& name);
// The database text at the index; empty beyond the table.
std::string NetworkIndexToString(unsigned index);

} // namespace GAME
