/*
 * Plays one video clip at a time and shows its subtitles. Play opens the clip, sizes two textures
 * to its picture and loads the subtitle list; after that Update has to run each frame. Update
 * moves the clock on by the frame time or by the time the sound stream reports, copies a new
 * picture into one texture and fades subtitles, while Render draws the other texture and the
 * subtitle text. The audio factory and the timer belong to the player but are used by the clips,
 * so the manager that owns the clips must go first.
 */
#include "engine/TheoraVideoPlayer.h"

#include "core/BasicTextParser.h"
#include "core/BinaryReader.h"
#include "core/WideText.h"
#include "engine/EngineAccess.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderTexture.h"
#include "graphics/StyleManager.h"
#include "resources/LocalizationManager.h"
#include "resources/ZipArchive.h"
#include "sound/SoundManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace GAME {

void CopyVideoFrame(TheoraVideoFrame const& frame, uint8_t* texture, int pitch, int width, int height)
{
    if (!texture || width <= 0 || pitch <= 0)
        return;
    // The pixel size is derived from the pitch, and the integer division drops row padding: a
    // pitch of 2688 for 640 columns gives 4.
    int const textureBytes = pitch / width;
    int const frameBytes = frame.bytesPerPixel;
    if ((textureBytes != 3 && textureBytes != 4) || (frameBytes != 3 && frameBytes != 4))
        return;
    // Frame and texture may differ in size; just the area they share, from the top left corner, is
    // copied.
    int const columns = std::min(width, frame.width);
    int const rows = std::min(height, frame.height);
    size_t const frameRow = size_t(frame.width) * size_t(frameBytes);
    // The frame's rows are packed without padding, so the buffer must hold `rows` full rows. A
    // negative row count is taken as 0 here, and the loop below then does nothing.
    if (frame.pixels.size() < frameRow * size_t(std::max(rows, 0)))
        return;
    for (int y = 0; y < rows; ++y) {
        uint8_t const* in = frame.GetData() + size_t(y) * frameRow;
        uint8_t* out = texture + size_t(y) * size_t(pitch);
        if (textureBytes == frameBytes) {
            std::memcpy(out, in, size_t(columns) * size_t(frameBytes));
            continue;
        }
        for (int x = 0; x < columns; ++x, in += frameBytes, out += textureBytes) {
            // Both layouts start with the three colour bytes. Going from 4 to 3 bytes drops the
            // alpha.
            std::memcpy(out, in, 3);
            if (textureBytes == 4)
                out[3] = 255;
        }
    }
}

std::vector<VideoSubtitle> ParseVideoSubtitles(char const* text, size_t size)
{
    std::vector<VideoSubtitle> subtitles;
    BasicTextParser<char> parser(text, size);
    std::string_view key;
    std::string_view value;
    while (parser.NextKeyValue(key, value)) {
        VideoSubtitle subtitle;
        // atof without the user's locale: a leading run of spaces, then the
        // number; anything unreadable is 0.
        char const* begin = key.data();
        char const* end = begin + key.size();
        while (begin < end && (*begin == ' ' || *begin == '\t'))
            ++begin;
        // from_chars accepts neither leading blanks nor a plus sign, so both are stepped over by
        // hand. When it fails it leaves startTime at its initial 0.
        if (begin < end && *begin == '+')
            ++begin;
        std::from_chars(begin, end, subtitle.startTime);
        UTF8ToWide(std::string(value), subtitle.text);
        subtitles.push_back(std::move(subtitle));
    }
    return subtitles;
}

std::string VideoSubtitleFileName(std::string const& videoFile)
{
    // "intro.ogv" has 9 characters, so the first 5 are kept and the result is "intro.txt". What
    // the last four characters are is not checked.
    if (videoFile.size() <= 4)
        return std::string();
    return videoFile.substr(0, videoFile.size() - 4) + ".txt";
}

// The player's clock: only the player sets its time.
class TheoraVideoPlayer::PlayerTimer final : public TheoraTimer
{
public:
    void Advance(float) override {}
};

// Hands each clip's sound to the external stream of the video source.
class TheoraVideoPlayer::AudioFactory final : public TheoraAudioInterfaceFactory
{
public:
    explicit AudioFactory(TheoraVideoPlayer& player) : m_player(player) {}

    TheoraAudioInterface* Create(TheoraVideoClip* clip, int channels, int sampleRate) override
    {
        // Runs inside CreateClip, while the clip is being opened. This is how Play learns that the
        // file has sound before it has accepted the clip.
        m_player.m_openedWithSound = true;
        return new Interface(m_player, clip, channels, sampleRate);
    }

private:
    class Interface final : public TheoraAudioInterface
    {
    public:
        Interface(TheoraVideoPlayer const& player, TheoraVideoClip* clip, int channels, int sampleRate)
            : TheoraAudioInterface(clip, channels, sampleRate), m_player(player)
        {}
        void Insert(float const* samples, int count) override
        {
            // The sound manager is asked for at each call; without one the samples are dropped.
            if (SoundManager* sound = m_player.GetSound())
                sound->PlayExternalStream(SoundManager::EXT_STREAM_VIDEO, samples, count, GetChannels(),
                                          GetSampleRate());
        }

    private:
        TheoraVideoPlayer const& m_player;
    };

    TheoraVideoPlayer& m_player;
};

TheoraVideoPlayer::TheoraVideoPlayer(std::unique_ptr<TheoraVideoManager> manager)
    : m_manager(manager ? std::move(manager) : std::make_unique<TheoraVideoManager>()),
      m_audioFactory(std::make_unique<AudioFactory>(*this)), m_timer(std::make_unique<PlayerTimer>())
{
    // Set before a clip can be created, since a clip asks the factory for its audio interface
    // while it opens.
    m_manager->SetAudioInterfaceFactory(m_audioFactory.get());
}

// Members are destroyed in reverse order of declaration, which would take m_timer and
// m_audioFactory before m_manager. The explicit reset turns that order round.
TheoraVideoPlayer::~TheoraVideoPlayer()
{
    // Clips (and their decoding threads) go before the factory and timer
    // they use.
    m_manager.reset();
}

// The new clip is opened before the old one is destroyed, so when opening fails the old clip, its
// textures and its subtitles stay as they were.
bool TheoraVideoPlayer::Play(std::string const& file)
{
    m_openedWithSound = false;
    TheoraVideoClip* clip =
        m_manager->CreateClip(file, TheoraVideoManager::kOutputBgra, kPrecachedFrames, false);
    if (!clip)
        return false;
    if (m_clip)
        m_manager->DestroyClip(m_clip);
    m_clip = clip;
    // Taken over only now, because a failed open must not change how the clip still playing gets
    // its time.
    m_hasSound = m_openedWithSound;
    m_clip->SetTimer(m_timer.get());

    m_clip->GetNextFrame();
    // With alpha stored beside the picture, the frame is twice as wide as what is shown: 2048
    // decoded columns make a 1024 wide texture.
    int const width = m_clip->HasAlphaBesidePicture() ? m_clip->GetWidth() / 2 : m_clip->GetWidth();
    int const height = m_clip->GetHeight();
    // Both textures are made together, so checking the first is enough. A clip of the same size
    // reuses them.
    if (!m_textures[0] || m_textures[0]->GetWidth() != width || m_textures[0]->GetHeight() != height) {
        DestroyTextures();
        if (RenderDevice* device = GetDevice()) {
            // The 4-byte form the frames are decoded to.
            for (RenderTexture*& texture : m_textures)
                texture = device->CreateTexture(width, height, RTF_A8R8G8B8, nullptr, 1);
        }
        m_lastWritten = 0;
    }
    // Must follow SetTimer: OggVideoClip::Stop rewinds the decoder and also pauses its timer and
    // sets it to 0, which has to be the player's own timer. Update starts it again once enough
    // frames are ready.
    m_clip->Stop();

    ReadSubtitles(file);
    m_totalTime = 0.0f;
    m_shown.clear();
    m_nextSubtitle = 0;
    m_waiting = true;
    // No frame has the number -1, so frame 0 counts as new.
    m_lastFrame = -1;
    return true;
}

void TheoraVideoPlayer::ReadSubtitles(std::string const& file)
{
    m_subtitles.clear();
    std::string const name = VideoSubtitleFileName(file);
    if (name.empty())
        return;
    BinaryReader reader(name);
    std::string text(reinterpret_cast<char const*>(reader.GetData()), reader.GetSize());
    std::string const pack = GetLanguagePackFile();
    // The pack entry is the path after the first slash: "video/intro.txt" is looked up as
    // "intro.txt". A name without a slash never reaches the pack.
    size_t const slash = name.find('/');
    if (!pack.empty() && slash != std::string::npos) {
        ZipArchive archive;
        std::string entry;
        // An entry found in the pack replaces the whole text; if the pack or the entry can't be
        // read, the text from the file beside the video stays.
        if (archive.Open(pack) && LocalizationManager::ReadPackEntry(archive, pack, name.substr(slash + 1),
                                                                     LocalizationManager::kMaxPackTextBytes, entry))
            text = std::move(entry);
    }
    m_subtitles = ParseVideoSubtitles(text.data(), text.size());
}

bool TheoraVideoPlayer::IsPlaying() const
{
    // The duration can change during play: OggVideoClip replaces its estimate with the decoded
    // length once the stream ends.
    return m_clip && m_clip->GetTimer()->GetTime() < m_clip->GetDuration();
}

void TheoraVideoPlayer::Stop()
{
    if (!m_clip)
        return;
    // The clip goes before its sound stream is stopped, so it can't insert further samples
    // afterwards.
    m_manager->DestroyClip(m_clip);
    m_clip = nullptr;
    DestroyTextures();
    m_lastWritten = 0;
    if (SoundManager* sound = GetSound())
        sound->StopExternalStream(SoundManager::EXT_STREAM_VIDEO);
}

// A paused timer also makes OggVideoClip::Update hold back sound, which stays queued until the
// timer runs again.
void TheoraVideoPlayer::Pause(bool paused)
{
    if (!m_clip)
        return;
    if (paused)
        m_clip->GetTimer()->Pause();
    else
        m_clip->GetTimer()->Play();
}

void TheoraVideoPlayer::PreDeviceReset()
{
    // With both slots null, Update still takes frames but copies none, and Render leaves out the
    // picture.
    DestroyTextures();
}

void TheoraVideoPlayer::DestroyTextures()
{
    RenderDevice* device = GetDevice();
    for (RenderTexture*& texture : m_textures) {
        if (texture && device)
            device->DestroyTexture(texture);
        // Cleared even without a device, so no slot keeps an old pointer.
        texture = nullptr;
    }
}

void TheoraVideoPlayer::Update(int milliseconds)
{
    // A clip without sound has no stream to follow: it keeps the frame time.
    float const step = m_clip && !m_hasSound ? float(milliseconds) * 0.001f : ReadStepTime();
    if (m_clip) {
        // A clip shorter than the cache starts once it is all decoded.
        bool const ready = m_clip->GetReadyFrameCount() >= kPrecachedFrames || m_clip->HasDecodedAll();
        if (!m_clip->IsSeeking() && ready && m_waiting) {
            m_clip->GetTimer()->Play();
            m_waiting = false;
        }
        m_totalTime += step;
        m_timer->Seek(m_totalTime);
        m_manager->Update(float(milliseconds) * 0.001f);
        TheoraVideoFrame const* frame = m_clip->GetNextFrame();
        if (frame && frame->number != m_lastFrame) {
            // Switching before the write leaves the previously written texture untouched for
            // Render.
            m_lastWritten ^= 1;
            m_lastFrame = frame->number;
            if (RenderTexture* texture = m_textures[m_lastWritten]) {
                int pitch = 0;
                if (uint8_t* bits = texture->Lock(&pitch, 0)) {
                    CopyVideoFrame(*frame, bits, pitch, texture->GetWidth(), texture->GetHeight());
                    texture->Unlock();
                }
            }
        }
    }

    // The list is walked in file order, so start times should ascend: an entry with an earlier
    // time placed after a later one waits for it. After a long step several entries may come due,
    // and the last of them wins.
    while (m_nextSubtitle < m_subtitles.size() && m_totalTime >= m_subtitles[m_nextSubtitle].startTime) {
        m_shown.push_front(m_subtitles[m_nextSubtitle]);
        // Cuts the list to the newest entry, so a new subtitle replaces the old one without a fade
        // out.
        m_shown.resize(1);
        ++m_nextSubtitle;
    }

    FontStyle* style = GetSubtitleStyle();
    float const lineHeight = style ? float(style->GetLineHeight()) : 0.0f;
    for (size_t i = 0; i < m_shown.size(); ++i) {
        VideoSubtitle& shown = m_shown[i];
        float const target = float(i) * lineHeight;
        if (shown.offset < target)
            shown.offset = std::min(target, shown.offset + step * 100.0f);
        // Opacity changes by 2 per second. A subtitle starting at 10 s is full at about 10.5 s,
        // starts to fade at 15 s and is removed at about 15.5 s.
        if (m_totalTime - 5.0f >= shown.startTime) {
            shown.opacity -= 2.0f * step;
            if (shown.opacity <= 0.0f) {
                m_shown.erase(m_shown.begin() + ptrdiff_t(i), m_shown.end());
                break;
            }
        } else if (shown.opacity < 1.0f) {
            shown.opacity = std::min(1.0f, shown.opacity + 2.0f * step);
        }
    }
}

void TheoraVideoPlayer::Render()
{
    // After frame 0 only one texture has been written for this clip, and the one drawn below is
    // the other.
    if (!m_clip || m_lastFrame <= 0)
        return;
    int backWidth = 0, backHeight = 0, screenWidth = 0, screenHeight = 0;
    if (!GetTargetSize(backWidth, backHeight, screenWidth, screenHeight))
        return;
    if (RenderTexture const* texture = m_textures[m_lastWritten ^ 1]) {
        float const w = float(texture->GetWidth());
        float const h = float(texture->GetHeight());
        // The picture fills the width and keeps its proportions. 1280x720 on 1920x1200 gives a
        // height of 1080 and y = 60, so there are two bars of 60. 640x480 on 1920x1080 gives 1440
        // and y = -180: top and bottom are cut off and no bars are drawn.
        float const height = std::floor(h * float(backWidth) / w);
        float const y = (float(backHeight) - height) / 2.0f;
        DrawPicture(Rect(0.0f, y, float(backWidth), height), Rect(0.0f, 0.0f, w, h), texture, Color(1, 1, 1, 1));
        if (y > 0.0f) {
            DrawBar(Rect(0.0f, 0.0f, float(backWidth), y), Color(0, 0, 0, 1));
            DrawBar(Rect(0.0f, float(backHeight) - y, float(backWidth), y), Color(0, 0, 0, 1));
        }
    }
    FontStyle* style = GetSubtitleStyle();
    if (!style)
        return;
    // Text shrinks on screens narrower than 1920 but never grows: size 24 becomes 16 at 1280 and
    // stays 24 at 2560.
    unsigned const size = unsigned(
        std::min(float(style->size) * float(screenWidth) / 1920.0f, float(style->size)));
    for (VideoSubtitle const& shown : m_shown) {
        Color color = style->color0;
        color.a = shown.opacity;
        DrawSubtitle(float(screenWidth / 2), float(int(float(screenHeight) + shown.offset - 50.0f)), color,
                     shown.text, *style, size);
    }
}

RenderDevice* TheoraVideoPlayer::GetDevice() const
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics ? graphics->GetRenderDevice() : nullptr;
}

SoundManager* TheoraVideoPlayer::GetSound() const
{
    return CurrentSoundManager();
}

// Update adds this to the total, so it must be the time since the last call, not a position.
// Without a sound manager it is 0 and a clip with sound stands still.
float TheoraVideoPlayer::ReadStepTime() const
{
    SoundManager* sound = GetSound();
    return sound ? sound->GetExternalStreamTime(SoundManager::EXT_STREAM_VIDEO) : 0.0f;
}

FontStyle* TheoraVideoPlayer::GetSubtitleStyle() const
{
    return StyleManager::GetStyle(m_styleName);
}

std::string TheoraVideoPlayer::GetLanguagePackFile() const
{
    return LocalizationManager::Instance().GetCommunityLocalizationFile();
}

bool TheoraVideoPlayer::GetTargetSize(int& backWidth, int& backHeight, int& screenWidth, int& screenHeight) const
{
    RenderDevice* device = GetDevice();
    if (!device)
        return false;
    backWidth = device->GetWidth();
    backHeight = device->GetHeight();
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    // The fallback to the back buffer size matters when an override of GetDevice supplies a device
    // without a graphics engine.
    screenWidth = graphics ? graphics->GetWidth() : backWidth;
    screenHeight = graphics ? graphics->GetHeight() : backHeight;
    return backWidth > 0 && backHeight > 0;
}

void TheoraVideoPlayer::DrawPicture(Rect const& dest, Rect const& src, RenderTexture const* texture,
                                    Color const& color)
{
    if (GraphicsEngine* graphics = CurrentGraphicsEngine())
        graphics->GetCanvas().RenderRect(dest, src, texture, color);
}

void TheoraVideoPlayer::DrawBar(Rect const& rect, Color const& color)
{
    if (GraphicsEngine* graphics = CurrentGraphicsEngine())
        graphics->GetCanvas().RenderRect(rect, color);
}

void TheoraVideoPlayer::DrawSubtitle(float x, float y, Color const& color, std::wstring const& text,
                                     FontStyle const& style, unsigned size)
{
    // The rect has no extent and both alignments are centred, so x and y give the middle of the
    // text.
    if (GraphicsEngine* graphics = CurrentGraphicsEngine())
        graphics->GetCanvas().RenderText2d(Rect(x, y, 0.0f, 0.0f), color, color, text, style.font, size,
                                           GRAPHICS_X_ALIGN_CENTER, GRAPHICS_Y_ALIGN_CENTER, style.flags,
                                           FontLayout(2));
}

} // namespace GAME
