/*
 * Turns a water block's opacity bytes and the terrain below it into vertices and keeps them in a
 * vertex buffer for drawing; it also derives the normals of curve control points. The bounds and
 * opacities have to be set first, since BuildVertices reads both when ConstructGeometry runs.
 * WaterBlock fills a dynamic buffer that UpdateGeometry can fill again, while WaterBlockRT hands
 * its vertices over once, at creation. Render asks the subclass to bind its buffer and draws
 * nothing when there is none. Buffers are made and destroyed through m_device, which has to
 * outlive them.
 */
#include "environment/WaterElement.h"

#include "core/IntVec3.h"
#include "core/Log.h"
#include "core/RegionSpace.h"
#include "engine/EngineAccess.h"
#include "environment/TerrainBase.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "world/GridBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace GAME {
namespace {

// Every vertex of a layer flows along +x; the type's direction turns the
// texture in the shader.
constexpr float kBlockFlowX = 1.0f;
constexpr float kBlockFlowZ = 0.0f;
// The whole part of a depth has eight bits in the packed colour, so 255 is the largest it can
// hold.
constexpr float kDeepestWater = 255.0f;

IntVec3 BlockRegionOffset(TerrainBase const* terrain, GridBase const* grid)
{
    // The terrain's region wins when both are given; the grid stands in only when there is no
    // terrain.
    Region const* region = nullptr;
    if (terrain != nullptr)
        region = terrain->GetRegion();
    else if (grid != nullptr)
        region = grid->GetRegion();
    return GetRegionOffset(region);
}

} // namespace

// ---- ControlPoint ----

ControlPoint ControlPoint::Make(float x, float z, float tangentX, float tangentZ, float width)
{
    ControlPoint point;
    point.x = x;
    point.z = z;
    point.tangentX = tangentX;
    point.tangentZ = tangentZ;
    point.width = width;
    point.UpdateNormal();
    return point;
}

void ControlPoint::UpdateNormal()
{
    float const length = std::sqrt(tangentX * tangentX + tangentZ * tangentZ);
    // The negated test also catches a NaN length, which a comparison with zero would let through
    // to the divisions.
    if (!(length > 0.0f)) {
        normalX = 0.0f;
        normalZ = 0.0f;
        return;
    }
    // A tangent of (3, 4) has length 5 and gives the normal (-0.8, 0.6).
    normalX = -tangentZ / length;
    normalZ = tangentX / length;
}

// ---- WaterElement ----

WaterElement::WaterElement(Kind kind, WaterType const* type, GraphicsReflectionPlane* plane)
    : m_kind(kind), m_type(type), m_plane(plane), m_creationFrame(CurrentFrameCount())
{}

// ---- WaterBlockBase ----

WaterBlockBase::WaterBlockBase(WaterType const* type, GraphicsReflectionPlane* plane, RenderDevice* device)
    : WaterElement(KIND_LAYER_BLOCK, type, plane), m_device(device)
{}

void WaterBlockBase::SetBounds(float x0, float z0, float x1, float z1, float height)
{
    m_x0 = x0;
    m_z0 = z0;
    m_x1 = x1;
    m_z1 = z1;
    m_height = height;
    m_box = ABBox::FromMinMax(Vec3(x0, height - 1.0f, z0), Vec3(x1, height + 1.0f, z1));
}

uint32_t WaterBlockBase::PackDepth(float depth)
{
    // Written as a range test so that a NaN depth lands on 0 as well.
    if (!(depth > 0.0f))
        depth = 0.0f;
    else if (depth > kDeepestWater)
        depth = kDeepestWater;
    auto const whole = static_cast<uint32_t>(depth);
    // A depth of 2.5 gives whole 2 and fraction 127 (127.5 cut off), so the code is 2 * 256 + 127
    // = 639. A depth below 1/255 packs to 0 and counts as dry in BuildVertices.
    auto const fraction = static_cast<uint32_t>((depth - static_cast<float>(whole)) * 255.0f);
    return (whole << 8) | (fraction & 0xFF);
}

bool WaterBlockBase::BuildVertices(Vertex* out, TerrainBase const* terrain, GridBase const* grid) const
{
    IntVec3 const offset = BlockRegionOffset(terrain, grid);
    bool showsWater = false;
    for (unsigned i = 0; i < kVerticesPerSide; ++i) {
        // Vertices lie one unit apart and stop at the far edge: in a block 4 units deep, rows 4 to
        // 9 all land on m_z1. The vertex count stays fixed, as the shared index buffer needs.
        float const z = std::min(m_z0 + static_cast<float>(i), m_z1);
        // Whole units in integers: a negative sum keeps its negative
        // remainder, as the textures of the neighbouring regions expect.
        int const v = (static_cast<int>(z) + offset.z) % 10;
        for (unsigned k = 0; k < kVerticesPerSide; ++k) {
            float const x = std::min(m_x0 + static_cast<float>(k), m_x1);
            // With x = 12 and a region offset of 5, u is 17 % 10 = 7.
            int const u = (static_cast<int>(x) + offset.x) % 10;
            float const ground = terrain != nullptr ? terrain->GetHeightInterpolated(x, z) : 0.0f;
            uint32_t const depthCode = PackDepth(m_height - ground);
            uint8_t const opacity = m_opacity[i * kVerticesPerSide + k];
            Vertex& vertex = out[i * kVerticesPerSide + k];
            vertex.position = Vec3(x, m_height, z);
            vertex.u = static_cast<float>(u);
            vertex.v = static_cast<float>(v);
            vertex.directionX = kBlockFlowX;
            vertex.directionZ = kBlockFlowZ;
            vertex.color = (static_cast<uint32_t>(opacity) << 24) | depthCode;
            if (opacity != 0 && depthCode != 0)
                showsWater = true;
        }
    }
    return showsWater;
}

void WaterBlockBase::Render(RenderDevice* device, unsigned)
{
    if (device == nullptr || !BindBuffer(device))
        return;
    // BindBuffer sets the vertex buffer alone; the strip's indices come from the index buffer
    // bound before this call.
    device->DrawIndexedPrimitive(RPT_TRIANGLE_STRIP, 0, static_cast<int>(kVertexCount), kStripTriangles, 0, 0);
}

// ---- WaterBlock ----

WaterBlock::~WaterBlock()
{
    // The buffer has to go here: once the base destructor runs, this class's DestroyGeometry can
    // no longer be reached.
    WaterBlock::DestroyGeometry();
}

bool WaterBlock::ConstructGeometry(TerrainBase const* terrain, GridBase const* grid)
{
    // An existing buffer is kept, so a repeated call just rewrites its vertices.
    if (m_buffer == nullptr && m_device != nullptr)
        m_buffer = m_device->CreateDynamicVertexBuffer(kBufferBytes);
    if (m_buffer == nullptr) {
        Log(LOG_ERROR, "Failed to create vertex buffer for water block.");
        return false;
    }
    UpdateGeometry(terrain, grid);
    return true;
}

void WaterBlock::DestroyGeometry()
{
    if (m_buffer != nullptr && m_device != nullptr)
        m_device->DestroyDynamicVertexBuffer(m_buffer);
    m_buffer = nullptr;
}

// False stands for no visible vertex, no buffer or a failed lock alike. WaterLayer removes a block
// on false, both in Cleanup and after a brush stroke.
bool WaterBlock::UpdateGeometry(TerrainBase const* terrain, GridBase const* grid)
{
    if (m_buffer == nullptr)
        return false;
    void* const target = m_buffer->Lock(kBufferBytes);
    if (target == nullptr)
        return false;
    Vertex vertices[kVertexCount];
    bool const showsWater = BuildVertices(vertices, terrain, grid);
    std::memcpy(target, vertices, sizeof(vertices));
    m_buffer->Unlock();
    return showsWater;
}

bool WaterBlock::BindBuffer(RenderDevice*)
{
    if (m_buffer == nullptr)
        return false;
    m_buffer->Bind(0, kVertexBytes);
    return true;
}

// ---- WaterBlockRT ----

WaterBlockRT::~WaterBlockRT()
{
    WaterBlockRT::DestroyGeometry();
}

bool WaterBlockRT::ConstructGeometry(TerrainBase const* terrain, GridBase const* grid)
{
    // A second call replaces the buffer rather than leaking the first.
    DestroyGeometry();
    // The vertices are passed as the buffer's initial content, so they have to be complete before
    // it is created. Opacities changed later show only after another ConstructGeometry.
    auto vertices = std::make_unique<Vertex[]>(kVertexCount);
    BuildVertices(vertices.get(), terrain, grid);
    if (m_device != nullptr)
        m_buffer = m_device->CreateVertexBuffer(kBufferBytes, vertices.get(), 0);
    if (m_buffer == nullptr) {
        Log(LOG_ERROR, "Failed to create vertex buffer for water block.");
        return false;
    }
    return true;
}

void WaterBlockRT::DestroyGeometry()
{
    if (m_buffer != nullptr && m_device != nullptr)
        m_device->DestroyVertexBuffer(m_buffer);
    m_buffer = nullptr;
}

bool WaterBlockRT::BindBuffer(RenderDevice* device)
{
    if (m_buffer == nullptr)
        return false;
    device->SetVertexBuffer(0, m_buffer, 0, kVertexBytes);
    return true;
}

} // namespace GAME
