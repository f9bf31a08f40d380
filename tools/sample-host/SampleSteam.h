#pragma once

class SampleHostEngine;

// A join over Steam inside the host, on the in-process Steam client with two
// local users: the engine's server serves an internet game on the first user,
// and the engine's client joins it by the server's Steam id on the second,
// over the client's peer-to-peer bus; Steam validates the client's ticket
// before it may enter the game, and a chat line then goes each way. Runs to
// the end in this call on a clock of its own (bounded frames), prints its
// summary lines, and leaves the engine's network, its settings and Steam as
// it found them. Whether the client joined, was authorised and was heard.
// Main thread, before the frames.
bool ShowSampleSteamJoin(SampleHostEngine& engine);
