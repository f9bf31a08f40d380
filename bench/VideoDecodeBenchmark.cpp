// A 320 x 240 clip decoded and converted to 4-byte pixels through the video
// layer (its decoding thread, frame queue and hand-over) beside the same
// frames demuxed, decoded by libtheora and converted by libyuv on the
// benchmark's own thread.

#include "bench/BenchmarkMain.h"
#include "engine/VideoKit.h"
#include "tests/support/VideoClipWriter.h"

#include <libyuv/convert_argb.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstdio>
#include <cstring>
#include <thread>

using namespace GAME;

namespace {

// Each row decodes a generated 48-frame clip from memory once per iteration and reports frames as
// items, so the two rates compare directly. The engine row steps the clip's timer and polls for
// frames that another thread decodes; the bare row pushes the same bytes through Ogg pages,
// packets, Theora and libyuv in one nested loop. Opening and closing the stream is timed on both
// sides. The goal in main asks the engine for at least 1 / 1.2, about 0.83, of the bare rate.
constexpr int kVideoBenchFrames = 48;

struct VideoBenchFixture
{
    VideoBenchFixture()
    {
        Test::VideoClipShape shape;
        shape.width = 320;
        shape.height = 240;
        shape.frames = kVideoBenchFrames;
        // The direct decoder follows only the logical stream of the first page, so the clip is
        // asked for without sound.
        shape.audioSeconds = 0.0f;
        shape.textured = true;
        clip = Test::WriteVideoClip(shape);
    }
    std::vector<uint8_t> clip;
};

VideoBenchFixture& GetVideoBenchFixture()
{
    return Bench::ProgramFixture<VideoBenchFixture>();
}

void VideoLayerDecode(benchmark::State& state)
{
    VideoBenchFixture& fixture = GetVideoBenchFixture();
    for (auto _ : state) {
        auto clip = OpenOggVideoClip(fixture.clip, 16, nullptr);
        if (!clip) {
            state.SkipWithError("the clip does not open");
            break;
        }
        int frames = 0;
        // Starts below 0, so that a first frame numbered 0 counts as new.
        int last = -1;
        // The timer is set to the middle of the awaited frame's slot at 25 frames a second: 0.02 s
        // for the first frame, 1.9 s for the last. It moves on only after a new frame has been
        // counted.
        while (frames < kVideoBenchFrames) {
            // One frame due at a time, so none is dropped as late.
            clip->GetTimer()->Seek((float(frames) + 0.5f) / 25.0f);
            TheoraVideoFrame const* frame = clip->GetNextFrame();
            if (frame && frame->number != last) {
                last = frame->number;
                ++frames;
                benchmark::DoNotOptimize(frame->GetData());
            } else if (clip->HasDecodedAll() && clip->GetReadyFrameCount() == 0) {
                // Both conditions matter: a finished decoder may still have frames queued, and an
                // empty queue may only mean that the decoder is behind. Without this exit a short
                // clip would keep the loop spinning.
                state.SkipWithError("the clip ended early");
                break;
            } else {
                std::this_thread::yield();
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVideoBenchFrames);
}

void TheoraAndYuvAlone(benchmark::State& state)
{
    VideoBenchFixture& fixture = GetVideoBenchFixture();
    std::vector<uint8_t> pixels(320 * 240 * 4);
    for (auto _ : state) {
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        // The whole clip goes in at once, so the page loop below never has to feed more data.
        char* buffer = ogg_sync_buffer(&sync, long(fixture.clip.size()));
        std::memcpy(buffer, fixture.clip.data(), fixture.clip.size());
        ogg_sync_wrote(&sync, long(fixture.clip.size()));
        ogg_stream_state stream;
        bool streamLive = false;
        th_info info;
        th_comment comment;
        th_setup_info* setup = nullptr;
        th_info_init(&info);
        th_comment_init(&comment);
        th_dec_ctx* decoder = nullptr;
        int frames = 0;
        ogg_page page;
        while (ogg_sync_pageout(&sync, &page) == 1) {
            if (!streamLive) {
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                streamLive = true;
            }
            ogg_stream_pagein(&stream, &page);
            ogg_packet packet;
            while (ogg_stream_packetout(&stream, &packet) == 1) {
                if (!decoder) {
                    // Theora returns a positive value for each header and 0 at the first video
                    // packet. That packet is not consumed, so it falls through to be decoded
                    // below.
                    if (th_decode_headerin(&info, &comment, &setup, &packet) > 0)
                        continue;
                    decoder = th_decode_alloc(&info, setup);
                }
                // Negative results are errors. A repeated frame gives a positive code and still
                // has a picture to convert and count.
                if (th_decode_packetin(decoder, &packet, nullptr) < 0)
                    continue;
                th_ycbcr_buffer planes;
                // The planes point into the decoder's own buffers and hold only until the next
                // packet, so the frame is converted at once. 320 and 240 are multiples of 16, so
                // there is no padding to crop.
                th_decode_ycbcr_out(decoder, planes);
                libyuv::I420ToARGB(planes[0].data, planes[0].stride, planes[1].data, planes[1].stride, planes[2].data,
                                   planes[2].stride, pixels.data(), 320 * 4, 320, 240);
                benchmark::DoNotOptimize(pixels.data());
                ++frames;
            }
        }
        if (frames != kVideoBenchFrames)
            state.SkipWithError("the clip did not decode whole");
        // The decoder and setup are null if no packet got that far, which both calls accept. The
        // stream struct starts uninitialised, so it is cleared only if a page set it up.
        th_decode_free(decoder);
        th_setup_free(setup);
        th_comment_clear(&comment);
        th_info_clear(&info);
        if (streamLive)
            ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVideoBenchFrames);
}

} // namespace

int main(int argc, char** argv)
{
    // Wall time is measured because the layer decodes on its own thread, whose work the calling
    // thread's CPU time would leave out.
    benchmark::RegisterBenchmark("Video/engine clip decode and convert", VideoLayerDecode)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Video/limit libtheora and libyuv alone", TheoraAndYuvAlone)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    using Bench::Goal;
    // Within 1.2 times the codecs' own time.
    std::vector<Goal> const goals = {
        {"Video/engine clip decode and convert", "Video/limit libtheora and libyuv alone", Goal::AT_LEAST, 1 / 1.2},
    };
    return Bench::RunBenchmarks(argc, argv, goals, [] {
        std::printf("video: %d frames of 320 x 240, %zu KiB of Ogg\n", kVideoBenchFrames,
                    GetVideoBenchFixture().clip.size() >> 10);
    });
}
