// Bone palettes larger than the render generation's shaders can take are
// shrunk after loading by merging leaf bones into parents that share the
// palette, and the vertices' bone-index bytes are rewritten to the new slots.
// The weights are left as they are.

#include "scene/GraphicsMesh.h"

#include "graphics/GraphicsEngine.h"
#include "graphics/RenderBuffers.h"

#include <algorithm>
#include <vector>

namespace GAME {

namespace {

// Bone indices are bytes, and larger palettes are not reduced.
constexpr size_t kMaxPaletteSlots = 85;
// Bones of height 0 to 3 may be merged, lowest first, so the ends of the skeleton lose detail
// before the bones above them.
constexpr int32_t kMergeDepths = 4;
constexpr int kResolvePasses = 10;

// One entry of the old palette. A target equal to the bone means it is kept, and newSlot stays -1
// until a place in the new palette is known.
struct PaletteSlot
{
    uint8_t bone;
    uint8_t target;
    int newSlot = -1;
};

// Looks at the original bones, so a parent that has itself been merged still counts and merges can
// form chains.
bool InPalette(std::vector<PaletteSlot> const& slots, uint8_t bone)
{
    return std::any_of(slots.begin(), slots.end(), [bone](PaletteSlot const& slot) { return slot.bone == bone; });
}

struct VertexData
{
    // Points into the locked vertex buffer and is valid only until the unlock.
    uint8_t* bytes;
    uint32_t count;
    uint32_t stride;
    uint32_t boneIndexOffset;
};

// The palette must be larger than the limit, or the unsigned subtraction below would wrap around.
void ReducePalette(GraphicsMesh::FaceSet& set, std::vector<GraphicsMesh::Bone> const& bones, uint32_t limit,
                   VertexData const& vertices, uint16_t const* indices, uint32_t faceCount)
{
    size_t const size = set.bonePalette.size();
    if (size > kMaxPaletteSlots)
        return;
    std::vector<PaletteSlot> slots;
    slots.reserve(size);
    for (int32_t bone : set.bonePalette)
        slots.push_back({uint8_t(bone), uint8_t(bone)});

    // A palette of 30 with a limit of 27 needs 3 merges. If too few bones qualify, the palette
    // stays above the limit.
    size_t excess = size - limit;
    for (int32_t depth = 0; depth < kMergeDepths && excess > 0; ++depth) {
        for (size_t k = 0; k < size && excess > 0; ++k) {
            if (slots[k].bone >= bones.size())
                continue;
            GraphicsMesh::Bone const& bone = bones[slots[k].bone];
            if (bone.height == depth && bone.parent >= 0 && InPalette(slots, uint8_t(bone.parent))) {
                slots[k].target = uint8_t(bone.parent);
                --excess;
            }
        }
    }

    set.bonePalette.clear();
    // Kept bones close up in their old order. With palette {3, 5, 9} and bone 5 merged into 3, the
    // new palette is {3, 9} and the old slots 0, 1, 2 map to 0, 0, 1.
    for (PaletteSlot& slot : slots) {
        if (slot.target == slot.bone) {
            slot.newSlot = static_cast<int>(set.bonePalette.size());
            set.bonePalette.push_back(slot.bone);
        }
    }
    // A merged slot takes its target's slot; a target merged itself gets its
    // slot in an earlier pass.
    for (int pass = 0; pass < kResolvePasses; ++pass) {
        size_t unresolved = 0;
        for (PaletteSlot& slot : slots) {
            if (slot.newSlot >= 0)
                continue;
            auto const kept = std::find_if(slots.begin(), slots.end(), [&](PaletteSlot const& other) {
                return other.newSlot >= 0 && other.bone == slot.target;
            });
            if (kept != slots.end())
                slot.newSlot = kept->newSlot;
            else
                ++unresolved;
        }
        if (unresolved == 0)
            break;
    }

    // The sum is taken in 64 bits so it cannot overflow, then cut to the faces the index buffer
    // holds.
    uint64_t const end = std::min<uint64_t>(uint64_t(set.firstFace) + set.faceCount, faceCount);
    std::vector<bool> done(vertices.count, false);
    for (uint64_t face = set.firstFace; face < end; ++face) {
        for (int corner = 0; corner < 3; ++corner) {
            uint16_t const v = indices[face * 3 + corner];
            if (v >= vertices.count || done[v])
                continue;
            // Triangles share vertices and the bytes are changed in place, so a second visit would
            // map them twice: in the example above, 2 would become 1 and then 0.
            done[v] = true;
            uint8_t* boneIndices = vertices.bytes + size_t(v) * vertices.stride + vertices.boneIndexOffset;
            // Each vertex has four index bytes. A slot left unresolved at -1 falls back to slot 0.
            for (int i = 0; i < 4; ++i) {
                // Bytes beyond the old palette stay as the file gave them.
                if (boneIndices[i] < size)
                    boneIndices[i] = uint8_t(std::max(slots[boneIndices[i]].newSlot, 0));
            }
        }
    }
}

} // namespace

uint32_t GraphicsMesh::GetBonePaletteLimit(int generation)
{
    return generation == RGI_GEFORCE3 || generation == RGI_GEFORCE4 ? 24 : 27;
}

void GraphicsMesh::ReduceBonePalettes(uint32_t stride, int boneIndexOffset, int boneWeightOffset)
{
    MeshRenderInfo& info = m_renderInfo;
    // Without an engine the generation is unknown and the limit is 27.
    uint32_t const limit = GetBonePaletteLimit(m_graphicsEngine ? m_graphicsEngine->GetGenerationId() : RGI_UNKNOWN);
    if (boneIndexOffset < 0 || boneWeightOffset < 0 || uint32_t(boneIndexOffset) >= stride ||
        uint32_t(boneWeightOffset) >= stride || !info.vertexBuffer)
        return;
    // Checked before locking, so a mesh whose palettes all fit never has its buffers locked here.
    bool const oversized = std::any_of(info.faceSets.begin(), info.faceSets.end(),
                                       [limit](FaceSet const& set) { return set.bonePalette.size() > limit; });
    if (!oversized)
        return;
    auto* vertices = static_cast<uint8_t*>(info.vertexBuffer->Lock());
    if (!vertices)
        return;
    auto const* indices = info.indexBuffer ? static_cast<uint16_t const*>(info.indexBuffer->Lock()) : nullptr;
    // Both buffers are needed, so the vertex lock already taken is given back before leaving.
    if (!indices) {
        info.vertexBuffer->Unlock();
        return;
    }
    VertexData const data{vertices, info.numVertices, stride, uint32_t(boneIndexOffset)};
    for (FaceSet& set : info.faceSets) {
        if (set.bonePalette.size() > limit)
            ReducePalette(set, m_bones, limit, data, indices, info.numFaces);
    }
    info.vertexBuffer->Unlock();
    info.indexBuffer->Unlock();
}

} // namespace GAME
