/*
 * Keeps stamped decals in a ring, groups them by type and draws each group as one batch of quads.
 * AddDecal overwrites the record at the write index and moves a count between type slots; Update
 * turns those counts into ranges of the draw list, and RenderPass writes the quads of one range
 * into the canvas's dynamic buffers. A pass index is a slot index throughout. Update has to run
 * after decals are added, or the ranges no longer match the ring.
 */
#include "effects/DecalSet.h"

#include "core/Mat4.h"
#include "core/Name.h"
#include "effects/DecalType.h"
#include "effects/DecalVertexLayout.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderablePass.h"
#include "world/Region.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

constexpr uint32_t kInUse = 1;
// The low 16 bits belong to the set, so a caller's 0x0004FFFF is stored as 0x00040001: fade-in
// plus in use.
constexpr uint32_t kCallerBits = 0xFFFF0000u;
constexpr unsigned kVertexBytes = 36;
// A fade takes 4000 ms, since 4000 * 0.00025 = 1; a 16 ms step adds 0.004.
constexpr float kFadePerMs = 0.00025f;

// Written straight into locked buffer memory, so its size and field order have to agree with the
// declaration from CreateDecalVertexDeclaration: 12 + 12 + 4 + 4 + 4 = 36 bytes.
struct DecalSetVertex
{
    float position[3];
    float normal[3];
    float u;
    float v;
    uint32_t color;
};
static_assert(sizeof(DecalSetVertex) == kVertexBytes);

void PutDecalSetVertex(DecalSetVertex& out, Vec3 const& position, Vec3 const& normal, float u, float v, uint32_t color)
{
    out = {{position.x, position.y, position.z}, {normal.x, normal.y, normal.z}, u, v, color};
}

} // namespace

DecalSet::DecalSet(Region* region) : m_region(region)
{
    Initialize();
}

DecalSet::~DecalSet()
{
    ReleaseSlots();
    if (m_device != nullptr && m_declaration != nullptr)
        m_device->DestroyVertexDeclaration(m_declaration);
}

// Without a graphics engine or device both pointers stay null; decals can still be added and
// updated, but RenderPass returns early.
void DecalSet::Initialize()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (graphics == nullptr || graphics->GetRenderDevice() == nullptr)
        return;
    m_device = graphics->GetRenderDevice();
    m_declaration = CreateDecalVertexDeclaration(m_device);
}

// Gives back one registry reference per slot, however many decals share it; an empty slot passes
// null, which UnloadDecalType ignores. The slots keep their old pointers, so the caller must reset
// them or be going away.
void DecalSet::ReleaseSlots()
{
    for (TypeSlot& slot : m_slots)
        DecalTypeMgr::Get().UnloadDecalType(slot.type);
}

// The frame must be in the region's space: its vectors are stored unchanged and RenderPass applies
// regionToScene to them.
bool DecalSet::AddDecal(DecalType const* type, Coords const& frame, uint32_t flags)
{
    if (type == nullptr)
        return false;

    // The slot is chosen before the replaced record lets go of its own, so
    // that a refusal changes nothing; the slot that this release would empty
    // counts as free.
    DecalInstance& record = m_ring[m_writeIndex];
    TypeSlot* const replaced = (record.flags & kInUse) != 0 ? record.slot : nullptr;
    TypeSlot* chosen = nullptr;
    TypeSlot* firstFree = nullptr;
    for (unsigned i = 0; i < kMaxTypes; ++i) {
        TypeSlot& slot = m_slots[i];
        if (slot.type == type) {
            chosen = &slot;
            break;
        }
        bool const freed = &slot == replaced && slot.referenceCount <= 1;
        if (firstFree == nullptr && (slot.type == nullptr || freed)) {
            firstFree = &slot;
            // Slots from m_usedSlots on are empty, so no later one can hold the type and the
            // search may stop. A free slot below that doesn't end it, since the type may still sit
            // further on.
            if (i >= m_usedSlots) {
                m_usedSlots = i + 1;
                break;
            }
        }
    }
    if (chosen == nullptr)
        chosen = firstFree;
    if (chosen == nullptr)
        return false;

    if (replaced == chosen && chosen->type == type) {
        // Same slot: the count stays and the type is never let go between.
        --chosen->referenceCount;
    } else if (replaced != nullptr) {
        // An emptied slot stays below m_usedSlots: its pass remains, but has no type and draws
        // nothing until another type moves in.
        if (replaced->referenceCount <= 1) {
            DecalTypeMgr::Get().UnloadDecalType(replaced->type);
            replaced->type = nullptr;
            replaced->referenceCount = 0;
        } else {
            --replaced->referenceCount;
        }
    }
    // The registry is referenced once per slot, when it goes from empty to taken; further decals
    // of the type raise only the slot's own count.
    if (chosen->type == nullptr) {
        chosen->type = type;
        chosen->referenceCount = 0;
        DecalTypeMgr::Get().ReferenceDecalType(type);
    }
    ++chosen->referenceCount;

    record.flags = (flags & kCallerBits) | kInUse;
    record.color = 0xFFFFFFFFu;
    record.slot = chosen;
    record.origin = frame.origin;
    record.upAxis = frame.Y;
    record.xAxis = frame.X;
    record.zAxis = frame.Z;
    record.fade = (flags & kFadeIn) != 0 ? 0.0f : 1.0f;

    m_decalCount = std::min(m_decalCount + 1, kMaxDecals);
    // The mask wraps the index because kMaxDecals is a power of two: (255 + 1) & 255 = 0. In a
    // full ring the write index then names the oldest record.
    m_writeIndex = (m_writeIndex + 1) & (kMaxDecals - 1);
    return true;
}

void DecalSet::RemoveAllDecals()
{
    // Has to come first, as the fills below wipe the type pointers needed to give the references
    // back.
    ReleaseSlots();
    m_decalCount = 0;
    m_writeIndex = 0;
    m_usedSlots = 0;
    std::fill(std::begin(m_ring), std::end(m_ring), DecalInstance{});
    std::fill(std::begin(m_drawList), std::end(m_drawList), nullptr);
    std::fill(std::begin(m_slots), std::end(m_slots), TypeSlot{});
}

void DecalSet::Update(int elapsedMs)
{
    // Running sums of the slots' counts give each slot its own stretch of the draw list: counts 3,
    // 0 and 2 start at 0, 3 and 3. The second loop fills the stretches, with frameCount as the
    // cursor.
    uint32_t offset = 0;
    for (unsigned i = 0; i < m_usedSlots; ++i) {
        m_slots[i].frameOffset = offset;
        m_slots[i].frameCount = 0;
        offset += m_slots[i].referenceCount;
    }
    for (unsigned i = 0; i < m_decalCount; ++i) {
        DecalInstance& record = m_ring[i];
        // Ranks run up to 255 for the newest decal and become the top byte of its color. With
        // three decals and write index 3, records 0 to 2 give -3 to -1, wrapped to 253 to 255. In
        // a full ring the next record to be replaced has rank 0.
        int rank = static_cast<int>(i) - static_cast<int>(m_writeIndex);
        if (rank < 0)
            rank += static_cast<int>(kMaxDecals);
        record.color = (static_cast<uint32_t>(std::min(rank, 255)) << 24) | 0x00FFFFFFu;
        if ((record.flags & kFadeIn) != 0 && record.fade < 1.0f)
            record.fade = std::min(record.fade + static_cast<float>(elapsedMs) * kFadePerMs, 1.0f);
        TypeSlot* slot = record.slot;
        if (slot == nullptr)
            continue;
        uint32_t const position = slot->frameOffset + slot->frameCount;
        if (position < kMaxDecals)
            m_drawList[position] = &record;
        ++slot->frameCount;
    }
}

void DecalSet::AddToScene(GraphicsScene& scene, Frustum const*)
{
    Options const* options = ExistingOptions();
    if (options != nullptr && !options->GetBool(Options::detailObjects))
        return;
    scene.AddRenderable(this, m_region);
}

bool DecalSet::CheckInvariants() const
{
    uint32_t total = 0;
    for (unsigned s = 0; s < kMaxTypes; ++s) {
        TypeSlot const& slot = m_slots[s];
        uint32_t naming = 0;
        // The ring fills from index 0, so the first m_decalCount records are the live ones even
        // before it has wrapped.
        for (unsigned i = 0; i < m_decalCount; ++i)
            naming += m_ring[i].slot == &slot ? 1u : 0u;
        if (naming != slot.referenceCount || (slot.type == nullptr && naming != 0) || (s >= m_usedSlots && naming != 0))
            return false;
        total += slot.referenceCount;
    }
    return total == m_decalCount;
}

// Null for a pass out of range and for an emptied slot, so the pass queries have to cope with
// both.
DecalType const* DecalSet::PassType(int pass) const
{
    if (pass < 0 || static_cast<unsigned>(pass) >= m_usedSlots)
        return nullptr;
    return m_slots[pass].type;
}

int DecalSet::GetNumRenderPasses(Name const&, RenderGenerationId) const
{
    return static_cast<int>(m_usedSlots);
}

ABBox const& DecalSet::GetRenderPassBoundingBox() const
{
    // Static because a reference is returned, which must outlive the call when there is no region.
    static ABBox const none;
    return m_region != nullptr ? m_region->GetBoundingBox() : none;
}

int DecalSet::GetRenderPassSortOrder(int pass, Name const& style, unsigned, RenderGenerationId) const
{
    DecalType const* type = PassType(pass);
    GraphicsShader2 const* shader = type != nullptr ? type->GetShader() : nullptr;
    if (shader == nullptr)
        return 0;
    unsigned const index = shader->FindStyleByName(style);
    if (index == GraphicsShader2::kNoStyle)
        return 0;
    shader->EnsureAvailable();
    return shader->GetSortOrder(index) + 200;
}

GraphicsShader2 const* DecalSet::GetShader2(int pass, Name const&) const
{
    DecalType const* type = PassType(pass);
    return type != nullptr ? type->GetShader() : nullptr;
}

Name const& DecalSet::GetShaderStyle(int, Name const& style, RenderGenerationId, GraphicsLight const*) const
{
    return style;
}

GraphicsTexture const* DecalSet::GetTexture(int pass, Name const&) const
{
    DecalType const* type = PassType(pass);
    return type != nullptr ? type->GetTexture() : nullptr;
}

void DecalSet::RenderPass(RenderablePass const& pass, Name const&, GraphicsCanvas& canvas,
                          GraphicsScene const& scene) const
{
    DecalType const* type = PassType(pass.passIndex);
    if (type == nullptr || type->GetTexture() == nullptr || type->GetShader() == nullptr || m_declaration == nullptr)
        return;
    TypeSlot const& slot = m_slots[pass.passIndex];
    // Keeps the reads inside the draw list: offset 250 with 10 decals would leave 6.
    uint32_t const count = std::min<uint32_t>(slot.frameCount, kMaxDecals - std::min(slot.frameOffset, kMaxDecals));
    if (count == 0)
        return;

    if (canvas.GetDynamicVertexBuffer() == nullptr || canvas.GetDynamicIndexBuffer() == nullptr)
        canvas.CreateDynamicBuffers();
    RenderDynamicVertexBuffer* vertices = canvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indices = canvas.GetDynamicIndexBuffer();
    if (vertices == nullptr || indices == nullptr)
        return;

    float const halfWidth = type->GetWidth() * 0.5f;
    float const halfHeight = type->GetHeight() * 0.5f;
    auto* out = static_cast<DecalSetVertex*>(vertices->Lock(count * 4 * kVertexBytes));
    if (out == nullptr)
        return;
    for (uint32_t k = 0; k < count; ++k) {
        DecalInstance const& record = *m_drawList[slot.frameOffset + k];
        float const u0 = (record.flags & kSecondHalf) != 0 ? 0.5f : 0.0f;
        // With kHalfWidth alone u runs from 0 to 0.5, with kSecondHalf added from 0.5 to 1, and
        // with neither across the whole texture.
        float const u1 = u0 + ((record.flags & kHalfWidth) != 0 ? 0.5f : 1.0f);
        // The fade scales the quad about its origin: at width 4 and fade 0.5 the corners lie 1
        // unit out along the x axis.
        Vec3 const x = record.xAxis * (halfWidth * record.fade);
        Vec3 const z = record.zAxis * (halfHeight * record.fade);
        DecalSetVertex* quad = out + k * 4;
        PutDecalSetVertex(quad[0], record.origin - x - z, record.upAxis, u0, 0.0f, record.color);
        PutDecalSetVertex(quad[1], record.origin + x - z, record.upAxis, u1, 0.0f, record.color);
        PutDecalSetVertex(quad[2], record.origin + x + z, record.upAxis, u1, 1.0f, record.color);
        PutDecalSetVertex(quad[3], record.origin - x + z, record.upAxis, u0, 1.0f, record.color);
    }
    vertices->Unlock();

    uint32_t* index = indices->Lock(count * 6);
    if (index == nullptr)
        return;
    for (uint32_t k = 0; k < count; ++k) {
        // The corners run round the quad, and both triangles share the diagonal from b to b + 2
        // and wind the same way: the second decal gets 6, 5, 4 and 4, 7, 6.
        uint32_t const b = 4 * k;
        uint32_t const quad[6] = {b + 2, b + 1, b, b, b + 3, b + 2};
        std::memcpy(index + k * 6, quad, sizeof(quad));
    }
    indices->Unlock();

    RenderDevice* device = canvas.GetRenderDevice();
    GraphicsShader2 const* shader = type->GetShader();
    vertices->Bind(0, kVertexBytes);
    indices->Bind();
    shader->Begin();
    device->SetVertexDeclaration(m_declaration);

    DecalShaderNames const& names = DecalShaderNames::Get();
    Mat4 const objectToWorld = Mat4::FromCoords(pass.regionToScene);
    shader->SetFloat4x4(names.objectToWorldMatrix, 0, objectToWorld);
    shader->SetFloat4x4(names.objectToScreenMatrix, 0, objectToWorld.FollowedBy(scene.GetWorldToScreenMatrix()));
    // The inverse transpose keeps normals perpendicular to their surface even if the matrix scales
    // unevenly.
    shader->SetFloat4x4(names.normalMatrix, 0,
                        objectToWorld.FollowedBy(scene.GetWorldToCameraMatrix()).GetInverse().Transpose());
    // Constant for the whole batch; what differs between decals travels in the vertex color and
    // the quad's size.
    shader->SetFloat(names.opacity, 0, 1.0f);
    shader->SetTexture(names.baseTexture, 0, type->GetTexture()->GetTexture());
    shader->Render("DecalSet", device, RPT_TRIANGLE_LIST, indices->GetLockedStart(), static_cast<int>(count * 4),
                   static_cast<int>(count * 2), 0, 0);
    shader->End();
}

} // namespace GAME
