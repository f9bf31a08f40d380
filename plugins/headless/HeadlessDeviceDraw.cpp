/*
 * Clears fill whole textures in memory, and draws are validated, counted and logged without
 * changing any pixel. A draw passes the call limit, the lock check, the argument and index range
 * check and the vertex range check in that order, and only then counts as executed and reaches
 * RememberDraw. The checks come first because the copying step reads the buffers without testing
 * bounds again. GetDrawRecord later lends out pointers into the log, and GetCounters combines the
 * frame counters with the table sizes.
 */
#include "plugins/headless/HeadlessDevice.h"

#include "graphics/RenderShaders.h"
#include "graphics/RenderVertexDeclaration.h"
#include "plugins/headless/HeadlessSurface.h"
#include "plugins/headless/HeadlessTexture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Clearing targets, executing and recording draw calls, and the counters.

namespace GAME::Headless {

namespace {

// Draw records kept per frame; later draws are still counted.
constexpr size_t kMaxDrawRecords = 4096;
// Primitives of one draw call; more is refused rather than read.
constexpr int kMaxPrimitives = 1 << 22;

// Four primitives need 12 indices as a triangle list, 6 as a strip and 8 as a line list. An
// unlisted type gives 0, which the draw refuses. The caller's cap of 1 << 22 primitives keeps the
// product within 32 bits.
uint32_t IndexCountFor(RenderPrimitiveType type, uint32_t primitives)
{
    switch (type) {
    case RPT_TRIANGLE_LIST:
        return primitives * 3;
    case RPT_TRIANGLE_STRIP:
        return primitives + 2;
    case RPT_LINE_LIST:
        return primitives * 2;
    default:
        return 0;
    }
}

// The smallest and largest of `count` indices of type Index from `first`.
template <typename Index>
void ScanIndices(uint8_t const* data, int first, uint32_t count, uint32_t& lowest, uint32_t& highest)
{
    // The start is counted in indices and widened before the multiplication, so a large start does
    // not overflow an int.
    uint8_t const* in = data + static_cast<size_t>(first) * sizeof(Index);
    for (uint32_t i = 0; i < count; ++i) {
        Index index;
        // Copied bytewise because the data need not be aligned for the index type.
        std::memcpy(&index, in + static_cast<size_t>(i) * sizeof(Index), sizeof(Index));
        // Narrows the caller's running bounds, so they must start at UINT32_MAX and 0 for the
        // first index to replace both.
        lowest = std::min<uint32_t>(lowest, index);
        highest = std::max<uint32_t>(highest, index);
    }
}

} // namespace

void HeadlessDevice::FillColor(HeadlessTexture& texture)
{
    float const* c = m_state.clearColor;
    // Room for the widest pixel written below, four floats. The zeros also serve the formats that
    // fall through to the default case.
    uint8_t pixel[16] = {};
    switch (texture.GetFormat()) {
    case RTF_A8R8G8B8:
    case RTF_X8R8G8B8:
        // The lowest byte of a 32-bit ARGB word comes first in memory, so the order is blue,
        // green, red, alpha, while the clear colour is stored red first.
        pixel[0] = ToColorByte(c[2]);
        pixel[1] = ToColorByte(c[1]);
        pixel[2] = ToColorByte(c[0]);
        pixel[3] = ToColorByte(c[3]);
        break;
    case RTF_A8:
        pixel[0] = ToColorByte(c[3]);
        break;
    case RTF_R32F:
        // Float formats take the clear colour as it is, without conversion to a byte.
        std::memcpy(pixel, &c[0], 4);
        break;
    case RTF_A32B32G32R32F:
        std::memcpy(pixel, c, 16);
        break;
    default:
        // Other formats clear to zero.
        break;
    }
    texture.Fill(pixel, texture.GetBytesPerPixel(), texture.GetDataSize());
}

void HeadlessDevice::FillDepth(HeadlessTexture& texture, float depth, bool clearDepth, bool clearStencil)
{
    size_t const pixels = static_cast<size_t>(texture.GetWidth()) * texture.GetHeight();
    double const clamped = std::clamp(static_cast<double>(depth), 0.0, 1.0);
    uint8_t pixel[4];
    switch (texture.GetFormat()) {
    case RTF_D24S8: {
        // Depth fills the upper 24 bits and stencil the low byte. Depth 1.0 gives 16777215.5, cut
        // to 0xffffff and shifted to 0xffffff00. In single precision the sum would round up to
        // 0x1000000, and the shift would turn the farthest depth into 0.
        uint32_t const depth24 = static_cast<uint32_t>(clamped * 0xffffff + 0.5) << 8;
        if (clearDepth && clearStencil) {
            std::memcpy(pixel, &depth24, 4);
            texture.Fill(pixel, 4, pixels * 4);
            return;
        }
        // One part kept: a read-modify-write of every word, or of the one
        // word a uniform texture repeats.
        uint32_t const keep = clearDepth ? 0xffu : 0xffffff00u;
        // For the word 0x12345678, clearing depth to 1.0 gives 0xffffff78 and clearing stencil
        // gives 0x12345600. With neither flag set this would act as a stencil clear, so callers
        // must pass at least one, as Clear does.
        uint32_t const set = clearDepth ? depth24 : 0;
        uint32_t value;
        if (uint8_t const* uniform = texture.GetUniformPixel()) {
            // The old pixel is copied out before Fill overwrites the texture.
            std::memcpy(&value, uniform, 4);
            value = (value & keep) | set;
            std::memcpy(pixel, &value, 4);
            texture.Fill(pixel, 4, pixels * 4);
            return;
        }
        uint8_t* data = texture.GetData();
        if (!data)
            return;
        for (size_t i = 0; i < pixels; ++i) {
            std::memcpy(&value, data + i * 4, 4);
            value = (value & keep) | set;
            std::memcpy(data + i * 4, &value, 4);
        }
        return;
    }
    case RTF_R32F:
        // A float target stores the depth unclamped, and a clear of stencil alone leaves it
        // untouched, since it has no stencil part.
        if (clearDepth) {
            std::memcpy(pixel, &depth, 4);
            texture.Fill(pixel, 4, pixels * 4);
        }
        return;
    case RTF_D16:
        if (clearDepth) {
            // Rounds to the nearest step: 0.5 becomes 32768 and 1.0 becomes 65535.
            uint16_t const value = static_cast<uint16_t>(clamped * 0xffff + 0.5);
            std::memcpy(pixel, &value, 2);
            texture.Fill(pixel, 2, pixels * 2);
        }
        return;
    default:
        return;
    }
}

void HeadlessDevice::Clear(unsigned flags, float depth)
{
    // Counted and remembered even when no target is bound or the flags select nothing.
    ++m_counters.clears;
    m_counters.lastClearFlags = flags;
    m_counters.lastClearDepth = depth;
    if (flags & RCF_COLOR) {
        for (HeadlessSurface* target : m_renderTargets) {
            if (target && target->GetColor())
                FillColor(*target->GetColor());
        }
    }
    // One call handles both parts, so FillDepth can tell a full overwrite from one that must
    // preserve the other part.
    if ((flags & (RCF_DEPTH | RCF_STENCIL)) && m_depthTarget && m_depthTarget->GetDepth())
        FillDepth(*m_depthTarget->GetDepth(), depth, flags & RCF_DEPTH, flags & RCF_STENCIL);
}

bool HeadlessDevice::HasIndices(int firstIndex, uint32_t count) const
{
    if (!m_indexSource.object || firstIndex < 0)
        return false;
    // A trailing partial index is dropped by the division. 100 bytes of 2-byte indices hold 50, so
    // 3 indices from 48 are refused because 51 exceeds 50.
    size_t const available = m_indexSource.view.size / m_indexSource.bytesPerIndex;
    return static_cast<size_t>(firstIndex) + count <= available;
}

uint32_t HeadlessDevice::ReadIndex(size_t position) const
{
    uint8_t const* in = m_indexSource.view.data + position * m_indexSource.bytesPerIndex;
    if (m_indexSource.bytesPerIndex == 2) {
        uint16_t value;
        std::memcpy(&value, in, 2);
        return value;
    }
    uint32_t value;
    std::memcpy(&value, in, 4);
    return value;
}

void HeadlessDevice::DrawIndexedPrimitive(RenderPrimitiveType type, int firstIndex, int vertexCount, int primitiveCount,
                                          int baseVertex, int minIndex)
{
    // Counted before the limit is tested, so the total shows what was asked for. Suppressed draws
    // are not counted as invalid.
    ++m_counters.drawCalls;
    if (m_drawCallLimit >= 0 && m_counters.drawCalls > m_drawCallLimit)
        return;
    // A count that is zero, negative or above the cap becomes 0 indices and is refused below,
    // before any buffer is read.
    uint32_t const indexCount = primitiveCount > 0 && primitiveCount <= kMaxPrimitives
                                    ? IndexCountFor(type, static_cast<uint32_t>(primitiveCount))
                                    : 0;
    // Stream 1 is read only when the declaration has elements in it, as a
    // graphics card does; otherwise whatever is bound there is left alone.
    int const streams = m_declaration && m_declaration->ReadsStream1() ? 2 : 1;
    bool locked = m_indexSource.dynamic && m_indexSource.dynamic->IsLocked();
    bool bound = true;
    for (int stream = 0; stream < streams; ++stream) {
        VertexSource const& source = m_vertexSources[stream];
        locked = locked || (source.dynamic && source.dynamic->IsLocked());
        bound = bound && source.object && source.stride != 0;
    }
    // Tested ahead of the ranges, so that a draw from a locked buffer is reported as such whatever
    // its other arguments are.
    if (locked) {
        ++m_counters.invalidDrawCalls;
        Refuse("DrawIndexedPrimitive from a locked buffer");
        return;
    }
    if (indexCount == 0 || vertexCount < 0 || !bound || !HasIndices(firstIndex, indexCount)) {
        ++m_counters.invalidDrawCalls;
        Refuse("DrawIndexedPrimitive without valid buffers or ranges");
        return;
    }
    // The smallest and the largest index bound what the draw reads: each
    // stream is checked against them once rather than once per index.
    uint32_t lowest = UINT32_MAX;
    uint32_t highest = 0;
    if (m_indexSource.bytesPerIndex == 2)
        ScanIndices<uint16_t>(m_indexSource.view.data, firstIndex, indexCount, lowest, highest);
    else
        ScanIndices<uint32_t>(m_indexSource.view.data, firstIndex, indexCount, lowest, highest);
    // Computed in 64 bits because a large index plus the base vertex can exceed 32 bits, and the
    // base may be negative: index 2 with base -3 gives -1, which is refused below.
    int64_t const first = static_cast<int64_t>(lowest) + baseVertex;
    int64_t const last = static_cast<int64_t>(highest) + baseVertex;
    // The range the caller declares is counted from the base vertex, as the
    // indices are.
    bool const outsideRange =
        static_cast<int64_t>(lowest) < minIndex || static_cast<int64_t>(highest) >= int64_t{minIndex} + vertexCount;
    for (int stream = 0; stream < streams; ++stream) {
        VertexSource const& source = m_vertexSources[stream];
        // Uses last + 1 because the last vertex must fit completely. With offset 16, stride 32 and
        // last vertex 9, the view needs 336 bytes.
        int64_t const end = static_cast<int64_t>(source.offset) + (last + 1) * source.stride;
        if (first < 0 || end > static_cast<int64_t>(source.view.size)) {
            ++m_counters.invalidDrawCalls;
            Refuse("DrawIndexedPrimitive reads past the vertex buffer");
            return;
        }
    }
    // Every vertex the indices name, from each stream the draw reads, is
    // copied only for a test that asked for it.
    DrawEntry entry;
    // A full log would discard the entry, so the copying is skipped then too.
    if (m_recordDraws && m_drawLog.size() < kMaxDrawRecords) {
        std::vector<uint8_t>* kept[kVertexStreams] = {&entry.vertices, &entry.stream1Vertices};
        entry.indices.reserve(indexCount);
        for (int stream = 0; stream < streams; ++stream)
            kept[stream]->reserve(static_cast<size_t>(indexCount) * m_vertexSources[stream].stride);
        for (uint32_t i = 0; i < indexCount; ++i) {
            uint32_t const index = ReadIndex(static_cast<size_t>(firstIndex) + i);
            int64_t const vertex = static_cast<int64_t>(index) + baseVertex;
            for (int stream = 0; stream < streams; ++stream) {
                VertexSource const& source = m_vertexSources[stream];
                uint8_t const* in = source.view.data + source.offset + vertex * source.stride;
                kept[stream]->insert(kept[stream]->end(), in, in + source.stride);
            }
            // The index is kept as it stands in the buffer, without the base vertex, which the
            // record holds separately.
            entry.indices.push_back(index);
        }
    }
    ++m_counters.executedDrawCalls;
    m_counters.faces += primitiveCount;
    RememberDraw(type, firstIndex, vertexCount, primitiveCount, baseVertex, minIndex, indexCount, streams,
                 std::move(entry), outsideRange);
}

void HeadlessDevice::RememberDraw(RenderPrimitiveType type, int firstIndex, int vertexCount, int primitiveCount,
                                  int baseVertex, int minIndex, uint32_t indexCount, int streams, DrawEntry&& entry,
                                  bool outsideRange)
{
    auto const* pixelShader = static_cast<RenderPixelShader const*>(m_state.pixelShader);
    auto const* vertexShader = static_cast<RenderVertexShader const*>(m_state.vertexShader);
    // The pixel shader names the draw if one is set, otherwise the vertex shader does, otherwise
    // the name is empty.
    m_lastDraw.shaderName = pixelShader ? pixelShader->GetFileName() : vertexShader ? vertexShader->GetFileName() : "";
    m_lastDraw.styleName = m_currentStyle;
    m_lastDraw.objectName = !m_debugObjectName.empty() ? m_debugObjectName
                            : m_perfEvents.empty()     ? std::string()
                                                       : m_perfEvents.back();
    m_lastDraw.sortOrder = m_debugSortOrder;
    m_lastDraw.pass = m_debugPass;
    // Tested after the names are updated, so the debug getters keep following the draws when the
    // log is full.
    if (m_drawLog.size() >= kMaxDrawRecords)
        return;
    // With recording off the entry arrives with empty vectors and still gets a record.
    DrawEntry& kept = m_drawLog.emplace_back(std::move(entry));
    kept.styleName = m_lastDraw.styleName;
    kept.objectName = m_lastDraw.objectName;
    HeadlessDrawRecord& record = kept.record;
    record.primitiveType = type;
    record.firstIndex = firstIndex;
    record.vertexCount = vertexCount;
    record.primitiveCount = primitiveCount;
    record.baseVertex = baseVertex;
    record.minIndex = minIndex;
    record.indexCount = indexCount;
    record.stride = m_vertexSources[0].stride;
    // Zero tells the reader that the draw did not use stream 1, even if a buffer was bound there.
    record.stream1Stride = streams > 1 ? m_vertexSources[1].stride : 0;
    // Only a flag: such a draw is still executed. With minIndex 4 and vertexCount 8, indices 4 to
    // 11 are inside and 12 sets it.
    record.outsideVertexRange = outsideRange;
    record.state = m_state;
}

bool HeadlessDevice::GetDrawRecord(unsigned index, HeadlessDrawRecord& record) const
{
    if (index >= m_drawLog.size())
        return false;
    DrawEntry const& entry = m_drawLog[index];
    record = entry.record;
    // Null, not a dangling empty vector's pointer, when nothing was kept.
    record.indices = entry.indices.empty() ? nullptr : entry.indices.data();
    record.vertices = entry.vertices.empty() ? nullptr : entry.vertices.data();
    record.stream1Vertices = entry.stream1Vertices.empty() ? nullptr : entry.stream1Vertices.data();
    // The strings stay owned by the log entry; the caller gets pointers, not copies.
    record.styleName = entry.styleName.c_str();
    record.objectName = entry.objectName.c_str();
    return true;
}

HeadlessCounters HeadlessDevice::GetCounters()
{
    HeadlessCounters counters = m_counters;
    counters.invalidCalls = m_invalidCalls.load();
    counters.perfEventDepth = static_cast<int32_t>(m_perfEvents.size());
    // Taken only for the table sizes, which other threads can change by creating or destroying
    // objects. The guard holds until the return, so the sizes belong to one moment.
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    counters.liveTextures = static_cast<int32_t>(m_textures.size());
    counters.liveSurfaces = static_cast<int32_t>(m_surfaces.size());
    counters.liveVertexBuffers = static_cast<int32_t>(m_vertexBuffers.size());
    counters.liveIndexBuffers = static_cast<int32_t>(m_indexBuffers.size());
    counters.liveDynamicVertexBuffers = static_cast<int32_t>(m_dynamicVertexBuffers.size());
    counters.liveDynamicIndexBuffers = static_cast<int32_t>(m_dynamicIndexBuffers.size());
    counters.liveDeclarations = static_cast<int32_t>(m_declarations.size());
    // Vertex and pixel shaders are reported as one sum.
    counters.liveShaders = static_cast<int32_t>(m_vertexShaders.size() + m_pixelShaders.size());
    counters.liveStateBlocks = static_cast<int32_t>(m_stateBlocks.size());
    return counters;
}

} // namespace GAME::Headless
