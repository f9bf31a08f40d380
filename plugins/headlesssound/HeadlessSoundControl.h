#pragma once

// The control interface that the stand-in sound modules "headlesssound" and
// "wavsound" export with C linkage, for tests and hosts: it reads the log of
// the calls the engine made on the module's systems and sound objects (kept
// only while a test records them) and their tallies by name, sets
// knobs that make calls fail or change what the device reports, moves the
// module's clock and ends sounds at once. Resolve the functions by name from
// the module (DynamicLibrary::GetSymbol). Any thread may call them.
//
// Sound objects are named by serial numbers (1, 2, ... in creation order
// within the module's life); 0 names the system.

extern "C" {

struct HeadlessSoundCall
{
    // The operation, e.g. "Open", "CreateSample", "Play", "DestroySound",
    // "CreateSoundSystem", "DestroySoundSystem".
    char name[32];
    // The sound object the call was made on or about; 0 for the system.
    int sound;
    int ints[5];
    float floats[6];
};

struct HeadlessSoundKnobs
{
    int openFails;
    int no3d;
    int createSampleFails;
    int loadFromMemoryFails;
    int createFileStreamFails;
    // Length of a sample or file stream whose image gives none (Ogg, or a
    // file stream), in ms; 1000 by default.
    int defaultLengthMs;
    // Above 0: every sample and file stream lasts this long.
    int forceLengthMs;
    // The loop count of new sound objects; 1 by default.
    int initialLoopCount;
    // External streams refuse every block (as a stream with the base's
    // StreamData would).
    int streamsRefuseData;
};

struct HeadlessSoundInfo
{
    int alive;
    int type;
    int is3d;
    int state;
    int loopCount;
    int rate;
    int lengthMs;
    int positionMs;
    int playCount;
    // SetVolume calls made on it.
    int volumeCount;
    float volume;
    float position[3];
    float nearDistance;
    float farDistance;
};

struct HeadlessSoundSystemInfo
{
    int liveSystems;
    int liveSounds;
    int openCount;
    int speakerType;
    int captureDevice;
    float masterVolume;
    float listenerPosition[3];
    float listenerForward[3];
    float listenerUp[3];
};

// How many calls of one operation name were made.
struct HeadlessSoundTally
{
    char name[32];
    int count;
};

// From now on each call is kept in the log (1) or not (0, as the module
// starts and after a reset): a long run keeps no log unless a test asks.
void HeadlessSoundSetCallRecording(int record);
// The calls kept in the log.
int HeadlessSoundGetCallCount();
// 0 when `index` is out of range.
int HeadlessSoundGetCall(int index, HeadlessSoundCall* call);
// The calls of each name since the log was last cleared, recorded or not, in
// name order; 0 when `index` is out of range.
int HeadlessSoundGetTally(int index, HeadlessSoundTally* tally);
// Empties the log and the tallies.
void HeadlessSoundClearCalls();
void HeadlessSoundGetKnobs(HeadlessSoundKnobs* knobs);
void HeadlessSoundSetKnobs(HeadlessSoundKnobs const* knobs);
// Knobs, device names, call log, tallies, recording and clock back to their
// start values.
void HeadlessSoundReset();
// The names the device lists; `capture` 1 sets the capture list.
void HeadlessSoundSetDeviceNames(int capture, char const* const* names, int count);
// From the first call on, the module's clock is this value (ms) instead of
// the machine clock; sounds advance by it at each system Update.
void HeadlessSoundSetClock(int ms);
// Ends the sound now (0: every playing sound) as if it had played out; the
// number of sounds ended.
int HeadlessSoundEndSound(int sound);
// 0 for a serial that was never handed out.
int HeadlessSoundGetSoundInfo(int sound, HeadlessSoundInfo* info);
void HeadlessSoundGetSystemInfo(HeadlessSoundSystemInfo* info);
// The serial of a living sound object, or 0.
int HeadlessSoundGetSerial(void const* sound);
// The WAV file "wavsound" mixes into (written at Close); the headless module
// keeps the name and mixes nothing. Null or empty: no file.
void HeadlessSoundSetWavOutput(char const* path);
}

using HeadlessSoundSetCallRecordingFunction = decltype(&HeadlessSoundSetCallRecording);
using HeadlessSoundGetCallCountFunction = decltype(&HeadlessSoundGetCallCount);
using HeadlessSoundGetTallyFunction = decltype(&HeadlessSoundGetTally);
using HeadlessSoundGetCallFunction = decltype(&HeadlessSoundGetCall);
using HeadlessSoundClearCallsFunction = decltype(&HeadlessSoundClearCalls);
using HeadlessSoundGetKnobsFunction = decltype(&HeadlessSoundGetKnobs);
using HeadlessSoundSetKnobsFunction = decltype(&HeadlessSoundSetKnobs);
using HeadlessSoundResetFunction = decltype(&HeadlessSoundReset);
using HeadlessSoundSetDeviceNamesFunction = decltype(&HeadlessSoundSetDeviceNames);
using HeadlessSoundSetClockFunction = decltype(&HeadlessSoundSetClock);
using HeadlessSoundEndSoundFunction = decltype(&HeadlessSoundEndSound);
using HeadlessSoundGetSoundInfoFunction = decltype(&HeadlessSoundGetSoundInfo);
using HeadlessSoundGetSystemInfoFunction = decltype(&HeadlessSoundGetSystemInfo);
using HeadlessSoundGetSerialFunction = decltype(&HeadlessSoundGetSerial);
using HeadlessSoundSetWavOutputFunction = decltype(&HeadlessSoundSetWavOutput);
