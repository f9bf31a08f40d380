#pragma once

#include <string>

namespace GAME {

// Full-screen video with subtitles. This base plays nothing.
class VideoPlayer
{
public:
    virtual ~VideoPlayer() = default;
    virtual bool Play(std::string const& /*file*/) { return false; }
    virtual bool IsPlaying() const { return false; }
    virtual void Stop() {}
    virtual void Pause(bool /*paused*/) {}
    virtual void Update(int /*milliseconds*/) {}
    virtual void Render() {}
    virtual void PreDeviceReset() {}
    virtual void PostDeviceReset() {}
};

} // namespace GAME
