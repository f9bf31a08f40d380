#include "tools/sample-host/SampleSounds.h"

#include "tools/sample-host/SampleData.h"

#include "core/WorldVec3.h"
#include "tests/support/SoundControl.h"

using namespace GAME;

SampleSounds::SampleSounds(SoundManager* sounds, WorldVec3 const& viewer) : m_sounds(sounds)
{
    if (m_sounds == nullptr || m_sounds->GetState() != SoundManager::STATE_RUNNING)
        return;
    m_sounds->SetEarsPosition(viewer);
    m_sounds->SetEarsOrientation(Vec3(0.0f, 1.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f));
    m_hum.looping = true;
    m_hum.volumeSet = VOLUME_SET_AMBIENT;
    m_hum.frequency = 22050;
    m_hum.position = WorldVec3(viewer.GetRegion(), viewer.GetRegionPosition() + Vec3(0.0f, 0.0f, 10.0f));
    m_played = m_sounds->Load(SampleSound2DName().c_str(), m_beep) &&
               m_sounds->Load(SampleSound3DName().c_str(), m_hum) && m_sounds->Play2D(m_beep, true) &&
               m_sounds->Play3D(m_hum, true);
}

std::string SampleSounds::Finish(Test::SoundControl const& control, std::string const& plugin)
{
    if (!m_played)
        return std::string();
    m_sounds->Unload(m_beep);
    m_sounds->Unload(m_hum);
    std::string line = "sound plug-in " + plugin + ":";
    for (auto const& [name, count] : control.Tallies())
        line += " " + name + " " + std::to_string(count) + ",";
    line.pop_back();
    return line;
}
