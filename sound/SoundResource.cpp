/*
 * Holds a copied RIFF or Ogg file image while its resource is loaded, and finds the sample bytes
 * inside a RIFF/WAVE image. Initialize drops any earlier image, checks the first four bytes,
 * copies the file and reports its size to the manager; Destroy undoes this through ReleaseImage.
 * The chunk functions keep no state: RIFFGetWAVData calls RIFFGetChunk once per chunk it needs.
 */
#include "sound/SoundResource.h"

#include "core/CriticalSection.h"
#include "resources/BaseResourceManager.h"

#include <cstring>

namespace GAME {

namespace {

uint32_t ReadU32(uint8_t const* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

} // namespace

SoundResource::SoundResource(BaseResourceManager* manager, std::string const& fileName)
    : Resource(manager, fileName, RESOURCE_TYPE_SOUND)
{}

SoundResource::~SoundResource()
{
    // The base destructor can no longer reach this override, so the image and its share of the
    // manager's count are given up here.
    Destroy();
}

Resource::InitResult SoundResource::Initialize(std::string const&, void const* bytes, int length)
{
    // Must come before m_dataSize changes: ReleaseImage subtracts the old image's size from the
    // manager's count.
    Destroy();
    m_dataSize = length > 0 ? unsigned(length) : 0;
    if (bytes == nullptr || length <= 0 || length < 4)
        return INIT_NOT_INITIALIZED;
    uint32_t const magic = ReadU32(static_cast<uint8_t const*>(bytes));
    if (magic != FourCC("RIFF") && magic != FourCC("OggS"))
        return INIT_NOT_INITIALIZED;
    m_image = std::make_unique<uint8_t[]>(size_t(length));
    std::memcpy(m_image.get(), bytes, size_t(length));
    // Counted only once the image is held, so that ReleaseImage, which does nothing without an
    // image, subtracts exactly what was added.
    if (BaseResourceManager* manager = GetResourceManager())
        manager->IncrementMemoryUsage(m_dataSize);
    return INIT_SUCCESS;
}

void SoundResource::InitializeDefault()
{
    Destroy();
}

void SoundResource::Destroy()
{
    // Needs m_dataSize as it was when the image was counted, so the size is cleared afterwards.
    ReleaseImage();
    m_dataSize = 0;
    m_refusedByDevice.store(false, std::memory_order_release);
}

bool SoundResource::NoteRefusedByDevice() const
{
    // The exchange tests and sets in one step: of two threads noting the same refusal, only one
    // gets true.
    return !m_refusedByDevice.exchange(true, std::memory_order_acq_rel);
}

void SoundResource::ReleaseImage()
{
    if (m_image == nullptr)
        return;
    m_image.reset();
    if (BaseResourceManager* manager = GetResourceManager())
        manager->DecrementMemoryUsage(m_dataSize);
}

unsigned SoundResource::GetSystemMemoryUsage() const
{
    return unsigned(GetFileNameString().size()) + m_dataSize + unsigned(sizeof(SoundResource));
}

void const* SoundResource::GetSoundImage(bool ensureAvailable) const
{
    if (ensureAvailable)
        EnsureAvailable();
    // A load holds the resource's lock while it writes the image: one in
    // progress answers null at once instead of being waited for.
    if (!TryLock())
        return nullptr;
    void const* const image = m_image.get();
    Unlock();
    return image;
}

unsigned SoundResource::GetDataSize() const
{
    // Until Initialize has run, the size is still 0.
    EnsureAvailable();
    return m_dataSize;
}

bool RIFFGetChunk(void const* data, unsigned length, uint32_t fourcc, unsigned& dataOffset, unsigned& dataSize)
{
    if (data == nullptr)
        return false;
    auto const* bytes = static_cast<uint8_t const*>(data);
    // 64-bit sums: a chunk size near 4 GB must not wrap the walk back into
    // the image.
    uint64_t position = 0;
    while (position + 8 <= length) {
        uint32_t const id = ReadU32(bytes + position);
        // Counting only the form type of "RIFF" puts the next header at 0 + 8 + 4 = 12. A 16-byte
        // "fmt " chunk there leads on to 12 + 8 + 16 = 36.
        uint32_t const size = id == FourCC("RIFF") ? 4 : ReadU32(bytes + position + 4);
        dataSize = size;
        if (id == fourcc) {
            dataOffset = unsigned(position + 8);
            return true;
        }
        position += 8 + uint64_t(size);
    }
    return false;
}

void const* RIFFGetWAVData(void const* data, unsigned length, unsigned& dataSize)
{
    unsigned offset = 0;
    unsigned size = 0;
    if (!RIFFGetChunk(data, length, FourCC("RIFF"), offset, size) || uint64_t(offset) + 4 > length)
        return nullptr;
    auto const* bytes = static_cast<uint8_t const*>(data);
    if (ReadU32(bytes + offset) != FourCC("WAVE"))
        return nullptr;
    // Only the presence of "fmt " matters here; the next search overwrites its offset and size,
    // and starts again from 0, so the two chunks may come in either order.
    if (!RIFFGetChunk(data, length, FourCC("fmt "), offset, size))
        return nullptr;
    if (!RIFFGetChunk(data, length, FourCC("data"), offset, size))
        return nullptr;
    // The sample bytes must lie inside the image the caller will read.
    if (uint64_t(offset) + size > length)
        return nullptr;
    dataSize = size;
    return bytes + offset;
}

} // namespace GAME
