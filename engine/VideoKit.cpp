/*
 * Decodes Ogg files with a Theora picture and optional Vorbis sound. The manager reads a file into
 * memory, opens a clip over the bytes and owns it, handing out plain pointers. A clip's worker
 * thread decodes ahead into a queue of limited length; the main thread takes frames from that
 * queue by the clip's timer and passes the collected sound on in Update. One mutex guards what the
 * two threads share, while the Ogg and codec state has no lock, so the worker must be joined
 * before anything else touches it. Rewinding means tearing the decoder down and reading the
 * headers again.
 */
#include "engine/VideoKit.h"

#include "core/BinaryReader.h"
#include "core/Log.h"
#include "core/Thread.h"

#include <libyuv/convert_argb.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>

namespace GAME {

TheoraVideoManager::~TheoraVideoManager() = default;

// The manager keeps ownership: the returned pointer is good until DestroyClip or the end of the
// manager. Null means the mode or frame count was refused or the file did not open.
TheoraVideoClip* TheoraVideoManager::CreateClip(std::string const& file, int outputMode, int precachedFrames,
                                                bool /*powerOfTwoStride*/)
{
    // With a frame count of 0 the queue would never have room and the worker would wait without
    // decoding anything.
    if (outputMode != kOutputBgra || precachedFrames < 1) {
        Log(LOG_ERROR, "Video '%s': unsupported output mode %d", file.c_str(), outputMode);
        return nullptr;
    }
    std::unique_ptr<TheoraVideoClip> clip = OpenClip(file, precachedFrames);
    if (!clip)
        return nullptr;
    m_clips.push_back(std::move(clip));
    return m_clips.back().get();
}

std::unique_ptr<TheoraVideoClip> TheoraVideoManager::OpenClip(std::string const& file, int precachedFrames)
{
    BinaryReader reader(file);
    // The clip gets its own copy of the whole file, so the reader can go at the end of this
    // function. Empty bytes hold no Ogg page and give no clip.
    std::vector<uint8_t> bytes(reader.GetData(), reader.GetData() + reader.GetSize());
    std::unique_ptr<TheoraVideoClip> clip = OpenOggVideoClip(std::move(bytes), precachedFrames, m_audioFactory);
    if (!clip)
        Log(LOG_ERROR, "Video '%s' could not be opened", file.c_str());
    return clip;
}

// Clips are matched by address, so null or a pointer already destroyed does nothing. Erasing runs
// the clip's destructor, which waits for its worker to finish the frame in hand.
void TheoraVideoManager::DestroyClip(TheoraVideoClip* clip)
{
    auto found =
        std::find_if(m_clips.begin(), m_clips.end(), [clip](auto const& owned) { return owned.get() == clip; });
    if (found != m_clips.end())
        m_clips.erase(found);
}

void TheoraVideoManager::Update(float seconds)
{
    for (auto const& clip : m_clips)
        clip->Update(seconds);
}

namespace {

// Bounds on what a header may ask for before the decoder allocates it.
constexpr uint32_t kMaxVideoPixels = 4096u * 4096u;
// The lower limit of one channel is checked in BeginStream as well; Update divides by the channel
// count.
constexpr int kMaxAudioChannels = 8;
// Bytes handed to libogg per read.
constexpr size_t kFeedBytes = 4096;
// Floats handed to the audio interface per call.
constexpr size_t kAudioBlockFloats = 4096;

// The next whole page of `bytes` through `sync`, which is fed kFeedBytes at
// a time from `feed` on (advanced); bytes that are no page are passed over.
// False at their end.
bool NextOggPage(ogg_sync_state& sync, std::vector<uint8_t> const& bytes, size_t& feed, ogg_page& page)
{
    for (;;) {
        int const result = ogg_sync_pageout(&sync, &page);
        if (result == 1)
            return true;
        // A negative result means bytes were skipped to find a page start; the data already held
        // may still contain a page, so it is asked again before more is fed.
        if (result < 0)
            continue;
        // Reached when libogg needs more data. A page cut off by the end of the bytes is therefore
        // never returned.
        if (feed >= bytes.size())
            return false;
        size_t const count = std::min(kFeedBytes, bytes.size() - feed);
        // The buffer belongs to libogg, and the bytes count only once ogg_sync_wrote reports them.
        // It may move or reuse memory that an earlier page points into, so a page must be queued
        // before the next one is asked for.
        char* buffer = ogg_sync_buffer(&sync, long(count));
        if (!buffer)
            return false;
        std::memcpy(buffer, bytes.data() + feed, count);
        ogg_sync_wrote(&sync, long(count));
        feed += count;
    }
}

// A clip over Ogg bytes in memory. The worker thread owns the Ogg and codec
// state while it runs; Stop joins it before touching that state.
class OggVideoClip final : public TheoraVideoClip
{
public:
    OggVideoClip(std::vector<uint8_t> bytes, int precachedFrames, TheoraAudioInterfaceFactory* factory)
        : m_bytes(std::move(bytes)), m_precached(size_t(precachedFrames)), m_factory(factory)
    {}
    ~OggVideoClip() override
    {
        // The worker uses the decoder state without a lock, so it has to be joined before that
        // state is freed.
        StopWorker();
        ClearDecoder();
    }

    // BeginStream comes first because CountFrames needs its decoder and the Theora serial number.
    // The worker starts last: from then on the codec state is its own.
    bool Open()
    {
        if (!BeginStream())
            return false;
        m_width = int(m_info.pic_width);
        m_height = int(m_info.pic_height);
        // BeginStream has refused a zero numerator or denominator. 30000/1001 is about 29.97
        // frames a second, so 300 frames last 10.01 s.
        m_fps = double(m_info.fps_numerator) / double(m_info.fps_denominator);
        m_duration = float(double(CountFrames()) / m_fps);
        // Made once per clip and kept through Stop, which rebuilds the decoder but not this
        // interface.
        if (m_hasVorbis && m_factory)
            m_audio.reset(m_factory->Create(this, m_vorbisInfo.channels, int(m_vorbisInfo.rate)));
        StartWorker();
        return true;
    }

    // The returned frame stays with the clip and is valid until a later call replaces it or Stop
    // runs; a replaced frame goes back to the worker to be overwritten.
    TheoraVideoFrame const* GetNextFrame() override
    {
        // Asked every frame of the game, mostly with nothing new: without a
        // ready frame the queue's lock is not taken, so the decoder does not
        // wait on it.
        if (m_ready.load(std::memory_order_acquire) == 0)
            return m_current.get();
        std::lock_guard<std::mutex> hold(m_mutex);
        float const time = GetTimer()->GetTime();
        // Skips frames whose successor is already due. At time 0.10 with frames at 0.00, 0.04,
        // 0.08 and 0.12, the first two are dropped and 0.08 is shown.
        while (m_frames.size() >= 2 && m_frames[1]->time <= time) {
            KeepSpare(std::move(m_frames.front()));
            m_frames.pop_front();
        }
        if (!m_frames.empty() && m_frames.front()->time <= time) {
            KeepSpare(std::move(m_current));
            m_current = std::move(m_frames.front());
            m_frames.pop_front();
            // The worker may be asleep on a full queue. Whenever the loop above dropped a frame,
            // the one now in front is due as well, so this branch runs and the wake-up is not
            // missed.
            m_wake.notify_all();
        }
        m_ready.store(int(m_frames.size()), std::memory_order_release);
        return m_current.get();
    }
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    int GetReadyFrameCount() const override { return m_ready.load(std::memory_order_acquire); }
    bool HasDecodedAll() const override { return m_ended.load(std::memory_order_acquire); }
    bool IsSeeking() const override { return false; }
    float GetDuration() const override
    {
        // The worker rewrites the duration when the stream ends.
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_duration;
    }

    // Rewinds to the first frame. The worker is joined first, which is why the queue and the
    // pending sound are cleared without the lock. Frame pointers handed out earlier are no longer
    // valid afterwards.
    void Stop() override
    {
        StopWorker();
        m_frames.clear();
        m_ready.store(0, std::memory_order_release);
        m_pendingAudio.clear();
        m_current.reset();
        ClearDecoder();
        if (BeginStream())
            StartWorker();
        else
            m_ended = true;
        // The clip is left paused at 0 while the worker already fills the queue; someone has to
        // call Play on the timer.
        GetTimer()->Pause();
        GetTimer()->Seek(0.0f);
    }

    void Update(float seconds) override
    {
        TheoraVideoClip::Update(seconds);
        // While paused, the sound stays in m_pendingAudio and is passed on after the timer runs
        // again.
        if (GetTimer()->IsPaused() || !m_audio)
            return;
        std::vector<float> audio;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            // Swapping keeps the lock short: the worker can go on adding sound while the blocks
            // are inserted below.
            audio.swap(m_pendingAudio);
        }
        size_t const frameFloats = size_t(m_vorbisInfo.channels);
        // Rounds the block down to whole sample frames, so no call splits the channels of one
        // moment: 6 channels give 682 * 6 = 4092 floats.
        size_t const block = kAudioBlockFloats / frameFloats * frameFloats;
        for (size_t at = 0; at < audio.size(); at += block)
            m_audio->Insert(audio.data() + at, int(std::min(block, audio.size() - at)));
    }

private:
    // The next page of the bytes; false at their end.
    bool NextPage(ogg_page& page) { return NextOggPage(m_sync, m_bytes, m_feed, page); }

    void QueuePage(ogg_page& page)
    {
        // Each page is offered to both streams; libogg refuses a page whose serial number isn't
        // the stream's own, so pages of other streams are ignored. Accepted data is copied, and
        // the page itself may then be reused.
        if (m_hasTheora)
            ogg_stream_pagein(&m_theoraStream, &page);
        if (m_hasVorbis)
            ogg_stream_pagein(&m_vorbisStream, &page);
    }

    // Reads the headers from the first byte and readies the decoders.
    bool BeginStream()
    {
        // Used by Open and again by Stop, so it expects a cleared state. The live flags are set
        // right after their inits so that ClearDecoder can undo a start that fails part way.
        ogg_sync_init(&m_syncStorage);
        m_syncLive = true;
        m_feed = 0;
        th_info_init(&m_info);
        th_comment_init(&m_comment);
        vorbis_info_init(&m_vorbisInfo);
        vorbis_comment_init(&m_vorbisComment);
        m_headersLive = true;

        int theoraHeaders = 0;
        int vorbisHeaders = 0;
        ogg_page page;
        bool pending = false;
        while (NextPage(page)) {
            // In Ogg the first pages of all streams come before any other page. The first page
            // that isn't one of them has already been taken from the sync state, so it is kept and
            // queued once the streams are known.
            if (!ogg_page_bos(&page)) {
                pending = true;
                break;
            }
            ogg_stream_state test;
            ogg_stream_init(&test, ogg_page_serialno(&page));
            ogg_packet packet;
            // The packet is peeked at, not taken, so that both codecs can try it.
            if (ogg_stream_pagein(&test, &page) == 0 && ogg_stream_packetpeek(&test, &packet) == 1) {
                if (!m_hasTheora && th_decode_headerin(&m_info, &m_comment, &m_setup, &packet) > 0) {
                    ogg_stream_packetout(&test, &packet);
                    // The copy takes over the buffers of `test`; `continue` skips the clear below,
                    // which would free them.
                    m_theoraStream = test;
                    m_hasTheora = true;
                    theoraHeaders = 1;
                    continue;
                }
                if (!m_hasVorbis && vorbis_synthesis_headerin(&m_vorbisInfo, &m_vorbisComment, &packet) == 0) {
                    ogg_stream_packetout(&test, &packet);
                    m_vorbisStream = test;
                    m_hasVorbis = true;
                    vorbisHeaders = 1;
                    continue;
                }
            }
            ogg_stream_clear(&test);
        }
        // A picture is required: a file with only sound is refused.
        if (!m_hasTheora)
            return false;
        if (pending)
            QueuePage(page);

        // Theora and Vorbis each have three header packets. They may share pages or spread over
        // several, so a further page is read only when neither stream had a header to give.
        while (theoraHeaders < 3 || (m_hasVorbis && vorbisHeaders < 3)) {
            ogg_packet packet;
            bool progressed = false;
            while (theoraHeaders < 3 && ogg_stream_packetpeek(&m_theoraStream, &packet) == 1) {
                int const result = th_decode_headerin(&m_info, &m_comment, &m_setup, &packet);
                if (result < 0)
                    return false;
                // 0 means a picture packet. As it was only peeked at, it remains in the stream.
                if (result == 0)
                    break;
                ogg_stream_packetout(&m_theoraStream, &packet);
                ++theoraHeaders;
                progressed = true;
            }
            while (m_hasVorbis && vorbisHeaders < 3 && ogg_stream_packetpeek(&m_vorbisStream, &packet) == 1) {
                if (vorbis_synthesis_headerin(&m_vorbisInfo, &m_vorbisComment, &packet) != 0)
                    return false;
                ogg_stream_packetout(&m_vorbisStream, &packet);
                ++vorbisHeaders;
                progressed = true;
            }
            if (progressed)
                continue;
            if (!NextPage(page))
                return false;
            QueuePage(page);
        }

        // The frame rate is divided by later, and the zero checks keep that valid. The product is
        // taken in 64 bits so that large sizes can't wrap below the limit of 16777216 pixels.
        if (m_info.pic_width == 0 || m_info.pic_height == 0 || m_info.fps_numerator == 0 ||
            m_info.fps_denominator == 0 || uint64_t(m_info.frame_width) * m_info.frame_height > kMaxVideoPixels)
            return false;
        // Convert tells just these three layouts apart.
        if (m_info.pixel_fmt != TH_PF_420 && m_info.pixel_fmt != TH_PF_422 && m_info.pixel_fmt != TH_PF_444)
            return false;
        m_decoder = th_decode_alloc(&m_info, m_setup);
        if (!m_decoder)
            return false;
        if (m_hasVorbis) {
            if (m_vorbisInfo.channels < 1 || m_vorbisInfo.channels > kMaxAudioChannels || m_vorbisInfo.rate < 1 ||
                vorbis_synthesis_init(&m_vorbisDsp, &m_vorbisInfo) != 0)
                return false;
            // Set only after the DSP init succeeded, since ClearDecoder clears the DSP and its
            // block by this flag.
            m_dspLive = true;
            vorbis_block_init(&m_vorbisDsp, &m_vorbisBlock);
        }
        // Numbering, and with it the frame times, starts again from 0 after a rewind.
        m_frameCount = 0;
        return true;
    }

    // Frames in the file by the Theora stream's last granule; the decoded
    // count replaces it when the stream ends.
    // Fed as the decoder is fed, a piece at a time: a copy of the whole file
    // would cost a fresh allocation of its size at every opening.
    int64_t CountFrames() const
    {
        // A sync state of its own leaves m_sync and m_feed where the headers ended, which is where
        // the worker goes on reading.
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        size_t feed = 0;
        int64_t frames = 0;
        ogg_page page;
        while (NextOggPage(sync, m_bytes, feed, page)) {
            if (ogg_page_serialno(&page) != m_theoraStream.serialno)
                continue;
            ogg_int64_t const granule = ogg_page_granulepos(&page);
            // A granule of -1 means no packet ends on the page. Frame indexes start at 0, hence
            // the added one: a last index of 299 gives 300 frames.
            if (granule >= 0)
                frames = std::max<int64_t>(frames, th_granule_frame(m_decoder, granule) + 1);
        }
        ogg_sync_clear(&sync);
        return std::clamp<int64_t>(frames, 0, int64_t(1) << 32);
    }

    // Frees whatever the pointers and flags say was set up, and resets them, so it works after a
    // partial start and does nothing when called twice. The Vorbis info goes after the DSP state,
    // which refers to it.
    void ClearDecoder()
    {
        if (m_decoder)
            th_decode_free(m_decoder);
        m_decoder = nullptr;
        if (m_setup)
            th_setup_free(m_setup);
        m_setup = nullptr;
        if (m_dspLive) {
            vorbis_block_clear(&m_vorbisBlock);
            vorbis_dsp_clear(&m_vorbisDsp);
        }
        m_dspLive = false;
        if (m_hasTheora)
            ogg_stream_clear(&m_theoraStream);
        if (m_hasVorbis)
            ogg_stream_clear(&m_vorbisStream);
        m_hasTheora = m_hasVorbis = false;
        if (m_headersLive) {
            th_info_clear(&m_info);
            th_comment_clear(&m_comment);
            vorbis_comment_clear(&m_vorbisComment);
            vorbis_info_clear(&m_vorbisInfo);
        }
        m_headersLive = false;
        if (m_syncLive)
            ogg_sync_clear(&m_sync);
        m_syncLive = false;
    }

    void StartWorker()
    {
        // Written without the lock, as no worker runs at this point.
        m_quit = false;
        m_ended = false;
        m_worker.Start("VideoDecoder");
    }

    void StopWorker()
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            // Set under the lock so that a worker which has just tested its condition can't fall
            // asleep after the notify and miss it.
            m_quit = true;
        }
        m_wake.notify_all();
        m_worker.Join();
    }

    // The lock is taken once a frame: to queue the frame decoded, see whether
    // the queue has room for the next and take a spare to decode it into.
    void Decode()
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        for (;;) {
            m_wake.wait(hold, [this] { return m_quit || m_frames.size() < m_precached; });
            if (m_quit)
                return;
            std::unique_ptr<TheoraVideoFrame> frame;
            if (!m_spares.empty()) {
                frame = std::move(m_spares.back());
                m_spares.pop_back();
            }
            // Decoding runs without the lock, so the main thread can take frames and sound
            // meanwhile.
            hold.unlock();
            bool const decoded = DecodeFrame(frame);
            hold.lock();
            // If 300 frames at 30 a second were expected but 285 decoded, the duration drops from
            // 10 s to 9.5 s. The worker then sleeps until StopWorker sets m_quit.
            if (!decoded) {
                // The end, or a stream that broke: the clip ends after the
                // last good frame.
                m_duration = float(double(m_frameCount) / m_fps);
                m_ended.store(true, std::memory_order_release);
                m_wake.wait(hold, [this] { return m_quit; });
                return;
            }
            m_frames.push_back(std::move(frame));
            m_ready.store(int(m_frames.size()), std::memory_order_release);
        }
    }

    // A frame the main thread is done with, kept for the decoder to fill
    // again: a picture's worth of memory is neither allocated nor cleared
    // for every frame. Under the lock.
    void KeepSpare(std::unique_ptr<TheoraVideoFrame> frame)
    {
        // Null arrives when no frame was current yet. New frames are made only when no spare is
        // left, so a clip has at most m_precached + 1 of them, 17 for a cache of 16.
        if (frame)
            m_spares.push_back(std::move(frame));
    }

    void DecodeAudio()
    {
        // Sound is gathered here first and appended in one go, so the lock is taken once per call
        // and not per packet.
        std::vector<float> decoded;
        for (;;) {
            float** pcm = nullptr;
            int const count = vorbis_synthesis_pcmout(&m_vorbisDsp, &pcm);
            if (count > 0) {
                int const channels = m_vorbisInfo.channels;
                size_t const start = decoded.size();
                decoded.resize(start + size_t(count) * size_t(channels));
                // Vorbis gives one array per channel; the output is interleaved. In stereo, sample
                // 3 of channel 1 lands at start + 7.
                for (int i = 0; i < count; ++i)
                    for (int c = 0; c < channels; ++c)
                        decoded[start + size_t(i) * size_t(channels) + size_t(c)] = pcm[c][i];
                vorbis_synthesis_read(&m_vorbisDsp, count);
                continue;
            }
            ogg_packet packet;
            int const result = ogg_stream_packetout(&m_vorbisStream, &packet);
            if (result == 0)
                break;
            // A gap in the stream or a packet that doesn't decode is passed over, and the sound
            // goes on with the next packet.
            if (result > 0 && vorbis_synthesis(&m_vorbisBlock, &packet) == 0)
                vorbis_synthesis_blockin(&m_vorbisDsp, &m_vorbisBlock);
        }
        if (decoded.empty())
            return;
        std::lock_guard<std::mutex> hold(m_mutex);
        m_pendingAudio.insert(m_pendingAudio.end(), decoded.begin(), decoded.end());
    }

    // Decodes the next picture into `frame` (made when null); false at the
    // end of the stream or where it breaks.
    bool DecodeFrame(std::unique_ptr<TheoraVideoFrame>& frame)
    {
        for (;;) {
            // Pages of both streams arrive mixed, so sound queued while looking for picture data
            // is decoded on each turn, including the last one before the bytes run out.
            if (m_hasVorbis)
                DecodeAudio();
            ogg_packet packet;
            int const result = ogg_stream_packetout(&m_theoraStream, &packet);
            if (result < 0)
                continue;
            if (result == 0) {
                ogg_page page;
                if (!NextPage(page))
                    return false;
                QueuePage(page);
                continue;
            }
            ogg_int64_t granule = -1;
            int const decoded = th_decode_packetin(m_decoder, &packet, &granule);
            // TH_DUPFRAME means the picture is unchanged. It still becomes a frame with its own
            // number, which keeps the later times right.
            if (decoded != 0 && decoded != TH_DUPFRAME)
                return false;
            th_ycbcr_buffer planes;
            if (th_decode_ycbcr_out(m_decoder, planes) != 0)
                return false;
            if (!frame)
                frame = std::make_unique<TheoraVideoFrame>();
            Convert(planes, *frame);
            return true;
        }
    }

    // Every field of the frame is written; the pixels keep their room.
    void Convert(th_ycbcr_buffer const planes, TheoraVideoFrame& frame)
    {
        frame.number = m_frameCount;
        // Computed from the count and not summed up, so rounding doesn't build up: at 30000/1001,
        // frame 30 is due at 1.001 s.
        frame.time = float(double(m_frameCount) / m_fps);
        ++m_frameCount;
        frame.width = m_width;
        frame.height = m_height;
        frame.bytesPerPixel = 4;
        frame.pixels.resize(size_t(m_width) * size_t(m_height) * 4);
        // The visible picture is a region inside the coded frame, so each plane starts at an
        // offset. Chroma is halved both ways in 4:2:0 and only across in 4:2:2: an offset of (8,
        // 4) becomes (4, 2), (4, 4) or, in 4:4:4, stays (8, 4).
        int const x = int(m_info.pic_x);
        int const y = int(m_info.pic_y);
        int const chromaX = m_info.pixel_fmt == TH_PF_444 ? x : x / 2;
        int const chromaY = m_info.pixel_fmt == TH_PF_420 ? y / 2 : y;
        auto at = [](th_img_plane const& plane, int px, int py) {
            return plane.data + ptrdiff_t(py) * plane.stride + px;
        };
        uint8_t const* luma = at(planes[0], x, y);
        uint8_t const* cb = at(planes[1], chromaX, chromaY);
        uint8_t const* cr = at(planes[2], chromaX, chromaY);
        auto convert = m_info.pixel_fmt == TH_PF_420   ? libyuv::I420ToARGB
                       : m_info.pixel_fmt == TH_PF_422 ? libyuv::I422ToARGB
                                                       : libyuv::I444ToARGB;
        // What libyuv calls ARGB lies in memory as blue, green, red, alpha, the order kOutputBgra
        // asks for. Rows are packed, as CopyVideoFrame expects.
        convert(luma, planes[0].stride, cb, planes[1].stride, cr, planes[2].stride, frame.pixels.data(), m_width * 4,
                m_width, m_height);
    }

    std::vector<uint8_t> const m_bytes;
    size_t const m_precached;
    // Not owned. It may be null, and then no audio interface is made.
    TheoraAudioInterfaceFactory* const m_factory;
    std::unique_ptr<TheoraAudioInterface> m_audio;

    // Worker-owned while it runs.
    ogg_sync_state m_syncStorage{};
    ogg_sync_state& m_sync = m_syncStorage;
    bool m_syncLive = false;
    size_t m_feed = 0;
    ogg_stream_state m_theoraStream{};
    ogg_stream_state m_vorbisStream{};
    bool m_hasTheora = false;
    bool m_hasVorbis = false;
    th_info m_info{};
    th_comment m_comment{};
    th_setup_info* m_setup = nullptr;
    th_dec_ctx* m_decoder = nullptr;
    vorbis_info m_vorbisInfo{};
    vorbis_comment m_vorbisComment{};
    bool m_headersLive = false;
    vorbis_dsp_state m_vorbisDsp{};
    vorbis_block m_vorbisBlock{};
    bool m_dspLive = false;
    // The number the next decoded frame will get, and at the end of the stream the true frame
    // count.
    int m_frameCount = 0;

    // Fixed once open.
    int m_width = 0;
    int m_height = 0;
    double m_fps = 1.0;

    // Guards m_frames, m_spares, m_pendingAudio, m_duration and m_quit while the worker runs.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // In ascending time, as the worker appends at the back and GetNextFrame takes from the front.
    std::deque<std::unique_ptr<TheoraVideoFrame>> m_frames;
    // Frames handed back, for the decoder to fill again.
    std::vector<std::unique_ptr<TheoraVideoFrame>> m_spares;
    std::vector<float> m_pendingAudio;
    float m_duration = 0.0f;
    bool m_quit = false;
    // Written under the lock, read without it.
    std::atomic<int> m_ready{0};
    std::atomic<bool> m_ended{false};
    // "VideoDecoder": on every processor of the process, not only the main
    // thread's.
    FunctionThread m_worker{[this] { Decode(); }};
    // Main thread: the frame GetNextFrame handed out.
    std::unique_ptr<TheoraVideoFrame> m_current;
};

} // namespace

// The factory is called from inside Open, before the caller has the clip. If opening fails, the
// clip's destructor releases what was set up and null is returned.
std::unique_ptr<TheoraVideoClip> OpenOggVideoClip(std::vector<uint8_t> bytes, int precachedFrames,
                                                  TheoraAudioInterfaceFactory* audioFactory)
{
    auto clip = std::make_unique<OggVideoClip>(std::move(bytes), precachedFrames, audioFactory);
    if (!clip->Open())
        return nullptr;
    return clip;
}

} // namespace GAME
