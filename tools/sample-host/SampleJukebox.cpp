/*
 * Reports the jukebox's current ambient and music sessions beside the calls counted on the sound
 * device. The two sides are matched by sound length alone, so the sample's files must keep lengths
 * that differ.
 */
#include "tools/sample-host/SampleJukebox.h"

#include "tools/sample-host/SampleData.h"

#include "engine/EngineAccess.h"
#include "sound/AmbientSession.h"
#include "sound/Jukebox.h"
#include "sound/MusicSessions.h"
#include "tests/support/SoundControl.h"

using namespace GAME;

namespace {

// The device's "Play" and "SetVolume" calls on the sound objects of one
// length, which the sample's files do not share, living or destroyed.
std::string SampleJukeboxCalls(Test::SoundControl const& control, int lengthMs)
{
    // Sums over every matching sound: two of this length with play counts 1 and 2 give "Play 3".
    int plays = 0;
    int volumes = 0;
    for (HeadlessSoundInfo const& info : control.Sounds()) {
        if (info.lengthMs != lengthMs)
            continue;
        plays += info.playCount;
        volumes += info.volumeCount;
    }
    return "Play " + std::to_string(plays) + ", SetVolume " + std::to_string(volumes);
}

} // namespace

std::string SampleJukeboxLine(Test::SoundControl const& control)
{
    SoundManager const* sounds = CurrentSoundManager();
    // Checked before the jukebox is dereferenced below.
    if (sounds == nullptr || sounds->GetState() != SoundManager::STATE_RUNNING)
        return std::string();
    Jukebox const& jukebox = *Jukebox::Get();
    std::string line = "jukebox: ambient ";
    if (AmbientSession const* ambient = jukebox.GetAmbientSession())
        line += ambient->GetRecordName() + " (" + ambient->GetLoop().GetFileName() + ": " +
                SampleJukeboxCalls(control, kSampleWindMs) + ")";
    else
        line += "none";
    line += ", music ";
    MusicSession const* music = jukebox.GetMusicSession();
    // Track 0 exists only when there is at least one track, so an empty session reads "none" like
    // a missing one. Only the first track is named.
    if (music != nullptr && music->GetNumTracks() > 0)
        line += music->GetRecordName() + " (" + music->GetTrack(0).GetFileName() + ": " +
                SampleJukeboxCalls(control, kSampleValleyMs) + ")";
    else
        line += "none";
    return line;
}
