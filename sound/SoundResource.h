#pragma once

#include "resources/Resource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

// A sound file as a resource: a private copy of the whole file image, which
// the sound-device plug-in turns into a playable sample. Only RIFF and Ogg
// images are taken. The owning manager's byte count follows the images held.
//
// Two behaviours are kept as callers know them: `dataSize` is set from the
// size Initialize gets before the image is checked, so a refused image leaves
// its size counted by GetDataSize and GetSystemMemoryUsage (but not by the
// manager's byte count); and GetSoundImage without `ensureAvailable` answers
// at once, null while the resource is not loaded.
//
// Threads as Resource: the loader thread initialises it under its lock; any
// thread holding a reference may read it.
class SoundResource : public Resource
{
public:
    SoundResource(BaseResourceManager* manager, std::string const& fileName);
    ~SoundResource() override;

    InitResult Initialize(std::string const& fileName, void const* bytes, int length) override;
    // A sound that failed to load has no image.
    void InitializeDefault() override;
    void Destroy() override;
    unsigned GetSystemMemoryUsage() const override;

    // With `ensureAvailable`, the resource is loaded first; null without an
    // image.
    void const* GetSoundImage(bool ensureAvailable) const;
    // Loads the resource first.
    unsigned GetDataSize() const;

    // The image passes the check above and the device may still find it
    // unusable (chunks that run past the file, say) once asked to play it.
    // The sound manager notes each refusal here: true for the first since
    // the image was taken, so that the refusal is told once per image and
    // not at every play. An unload or a new image forgets it.
    bool NoteRefusedByDevice() const;
    // The device has refused the image held now.
    bool IsRefusedByDevice() const { return m_refusedByDevice.load(std::memory_order_acquire); }

private:
    void ReleaseImage();

    unsigned m_dataSize = 0;
    std::unique_ptr<uint8_t[]> m_image;
    // What the device made of the image, not the image itself: written by
    // the thread that plays the sound while others read the resource.
    mutable std::atomic<bool> m_refusedByDevice{false};
};

// Little-endian four-character code of a chunk id, e.g. FourCC("data").
constexpr uint32_t FourCC(char const (&id)[5])
{
    return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
           uint32_t(uint8_t(id[3])) << 24;
}

// Finds the chunk `fourcc` in a RIFF image of `length` bytes: walks the chunk
// headers from offset 0, stepping over the form type of a "RIFF" chunk into
// its sub-chunks (no pad byte after odd sizes). True with the data's offset
// and size; false for null data or when the walk leaves the image. The size
// of the last header read is stored in `dataSize` either way. A found
// chunk's data may run past the image: the caller checks.
bool RIFFGetChunk(void const* data, unsigned length, uint32_t fourcc, unsigned& dataOffset, unsigned& dataSize);
// The sample bytes of a RIFF/WAVE image with a "fmt " chunk: the address of
// the "data" chunk's data and its size, or null when any of it is missing or
// the data would run past the image.
void const* RIFFGetWAVData(void const* data, unsigned length, unsigned& dataSize);

} // namespace GAME
