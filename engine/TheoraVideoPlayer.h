#pragma once

#include "core/Color.h"
#include "core/Rect.h"
#include "engine/VideoKit.h"
#include "engine/VideoPlayer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class RenderDevice;
class RenderTexture;
class SoundManager;
struct FontStyle;

struct VideoSubtitle
{
    float startTime = 0.0f;
    std::wstring text;
    float offset = 0.0f;
    float opacity = 0.0f;
};

// Copies a frame into a locked texture row by row, by the texture's pitch and
// each side's pixel size (3 or 4 bytes; 3 to 4 sets alpha to 255). Other
// pixel sizes copy nothing.
void CopyVideoFrame(TheoraVideoFrame const& frame, uint8_t* texture, int pitch, int width, int height);

// The subtitles of a "time=text" file; "//" comments skipped, times read
// under the C locale.
std::vector<VideoSubtitle> ParseVideoSubtitles(char const* text, size_t size);

// The subtitle file beside a video: the name without its four-character
// extension, then ".txt". Empty for a name of four characters or fewer.
std::string VideoSubtitleFileName(std::string const& videoFile);

// Video over the engine's video layer: the picture through two device
// textures used in turn, the sound through the sound manager's external
// stream, whose reported time drives the clip.
class TheoraVideoPlayer : public VideoPlayer
{
public:
    static constexpr int kPrecachedFrames = 16;

    // A null manager makes the layer's own.
    explicit TheoraVideoPlayer(std::unique_ptr<TheoraVideoManager> manager = nullptr);
    ~TheoraVideoPlayer() override;

    bool Play(std::string const& file) override;
    bool IsPlaying() const override;
    void Stop() override;
    void Pause(bool paused) override;
    void Update(int milliseconds) override;
    void Render() override;
    void PreDeviceReset() override;
    // The textures stay gone: the picture returns with the next Play.
    void PostDeviceReset() override {}

    std::vector<VideoSubtitle> const& GetSubtitles() const { return m_subtitles; }
    std::deque<VideoSubtitle> const& GetShownSubtitles() const { return m_shown; }
    float GetTotalTime() const { return m_totalTime; }
    TheoraVideoClip* GetClip() const { return m_clip; }
    RenderTexture* GetTexture(int index) const { return m_textures[index & 1]; }
    int GetLastWritten() const { return m_lastWritten; }

protected:
    // Where the player meets the engine; a test overrides them.
    virtual RenderDevice* GetDevice() const;
    virtual SoundManager* GetSound() const;
    // The time the video's sound stream reports for this step.
    virtual float ReadStepTime() const;
    virtual FontStyle* GetSubtitleStyle() const;
    virtual std::string GetLanguagePackFile() const;
    // Back buffer and screen sizes; false without a device.
    virtual bool GetTargetSize(int& backWidth, int& backHeight, int& screenWidth, int& screenHeight) const;
    virtual void DrawPicture(Rect const& dest, Rect const& src, RenderTexture const* texture, Color const& color);
    virtual void DrawBar(Rect const& rect, Color const& color);
    virtual void DrawSubtitle(float x, float y, Color const& color, std::wstring const& text, FontStyle const& style,
                              unsigned size);

private:
    class AudioFactory;
    class PlayerTimer;

    void DestroyTextures();
    void ReadSubtitles(std::string const& file);

    std::unique_ptr<TheoraVideoManager> m_manager;
    std::unique_ptr<AudioFactory> m_audioFactory;
    TheoraVideoClip* m_clip = nullptr;
    RenderTexture* m_textures[2] = {nullptr, nullptr};
    int m_lastWritten = 0;
    float m_totalTime = 0.0f;
    std::string m_styleName = "records/ui/styles/text/style_videosubtitle.dbr";
    std::vector<VideoSubtitle> m_subtitles;
    std::deque<VideoSubtitle> m_shown;
    size_t m_nextSubtitle = 0;
    bool m_waiting = false;
    // Whether the current clip has sound, whose stream then sets the time.
    bool m_hasSound = false;
    bool m_openedWithSound = false;
    int m_lastFrame = -1;
    std::unique_ptr<PlayerTimer> m_timer;
};

} // namespace GAME
