/*
 * Collects lines and triangles into batches and draws each with one call. State setters flush
 * pending vertices before changing anything the draw reads, since shader, textures, matrices and
 * layout are looked up only at the flush. Begin must come before vertices can be drawn, because it
 * sets the batch limit that the constructor leaves at zero. The first vertex of a batch claims and
 * locks the canvas's buffer, later ones are written behind it, and Flush unlocks, draws and
 * empties the batch. Vertex builders decide the bytes of a vertex, and their declaration's stride
 * decides how many fit.
 */
#include "graphics/GraphicsPrimitiveDrawer.h"

#include "core/Clock.h"
#include "core/RegionSpace.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderVertexDeclaration.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

// The names a batch sets, made once on first use (a function-local static is
// made once whichever thread gets there first).
struct FlushNames
{
    Name cameraOrigin = Name::Create("cameraOrigin");
    Name objectToWorldMatrix = Name::Create("objectToWorldMatrix");
    Name objectToScreenMatrix = Name::Create("objectToScreenMatrix");
    Name color = Name::Create("color");
    Name time = Name::Create("time");
};

FlushNames const& GetFlushNames()
{
    static FlushNames const names;
    return names;
}

// Position 12, colour 4 and two texture pairs of 8 bytes each make 32; this is used only when
// there is no declaration to give the stride.
constexpr uint32_t kTex2VertexBytes = 32;

} // namespace

// Without a declaration the size falls back to the 24 bytes that Write stores.
GPDDefaultVertexBuilder::GPDDefaultVertexBuilder(RenderVertexDeclaration* declaration)
    : m_declaration(declaration), m_vertexSize(declaration ? declaration->GetStride() : 24)
{}

uint32_t GPDDefaultVertexBuilder::SetVertex(uint8_t* destination, Vec3 const& position, Vec2 const texCoords[],
                                            Color const& color) const
{
    Write(destination, position.x, position.y, position.z, texCoords[0], PackColor(color));
    return m_vertexSize;
}

GPDTex2VertexBuilder::GPDTex2VertexBuilder(RenderDevice* device)
    : m_device(device),
      m_declaration(device ? device->CreateVertexDeclaration(kTex2VertexElements, sizeof(kTex2VertexElements) /
                                                                                      sizeof(kTex2VertexElements[0]))
                           : nullptr),
      m_vertexSize(m_declaration ? m_declaration->GetStride() : kTex2VertexBytes)
{}

// The device is used again here, so it must outlive the builder.
GPDTex2VertexBuilder::~GPDTex2VertexBuilder()
{
    if (m_device && m_declaration)
        m_device->DestroyVertexDeclaration(m_declaration);
}

uint32_t GPDTex2VertexBuilder::SetVertex(uint8_t* destination, Vec3 const& position, Vec2 const texCoords[],
                                         Color const& color) const
{
    // The basic writer fills bytes 0 to 23, and the second pair follows at 24 and 28. texCoords
    // must therefore hold at least two entries, which the drawer's array of eight does.
    GPDDefaultVertexBuilder::Write(destination, position.x, position.y, position.z, texCoords[0], PackColor(color));
    std::memcpy(destination + 24, &texCoords[1].x, 4);
    std::memcpy(destination + 28, &texCoords[1].y, 4);
    return m_vertexSize;
}

namespace {

// The engine's basic declaration; a canvas made without a graphics engine has
// its own with the same elements. Without either the drawer's batches hold
// no vertex and draw nothing.
RenderVertexDeclaration* BasicDeclaration(GraphicsCanvas const& canvas)
{
    // The canvas's declaration is also used when an engine exists but has no basic declaration.
    GraphicsEngine const* engine = canvas.GetGraphicsEngine();
    RenderVertexDeclaration* declaration = engine ? engine->GetBasicVertexDeclaration() : nullptr;
    return declaration ? declaration : canvas.GetVertexDeclaration();
}

} // namespace

// The dynamic buffers are created before RecomputeLimits so that their sizes can be read. The two
// limits are then cleared again, which keeps vertices given before the first Begin from being
// drawn, while the measured capacities remain.
GraphicsPrimitiveDrawer::GraphicsPrimitiveDrawer(GraphicsCanvas& canvas)
    : m_canvas(canvas), m_device(canvas.GetRenderDevice()), m_defaultBuilder(BasicDeclaration(canvas)),
      m_builder(&m_defaultBuilder)
{
    m_canvas.CreateDynamicBuffers();
    m_vertexScratch = static_cast<uint8_t*>(m_canvas.AcquireVertexScratch());
    m_vertexTarget = m_vertexScratch;
    m_viewport = Viewport{0, 0, m_device->GetWidth(), m_device->GetHeight()};
    m_shader = canvas.GetGraphicsEngine() ? canvas.GetGraphicsEngine()->GetBasicShader() : nullptr;
    m_style = NormalStyle();
    RecomputeLimits();
    m_batchLimit = 0;
    m_fastLimit = 0;
}

GraphicsPrimitiveDrawer::~GraphicsPrimitiveDrawer()
{
    // The flush must come first, as an unlocked batch still lives in the scratch block that is
    // handed back next.
    Flush();
    m_canvas.ReleaseScratch(m_vertexScratch);
}

void GraphicsPrimitiveDrawer::RecomputeLimits()
{
    // The canvas's buffers are missing while the device is lost; the limits
    // are read again once they exist. Never more than the scratch blocks hold.
    if (RenderDynamicVertexBuffer* vertices = m_canvas.GetDynamicVertexBuffer())
        m_vertexBufferCapacity = std::min(vertices->GetSize(), GraphicsCanvas::kScratchBytes);
    // An index takes 4 bytes, so the size in bytes becomes a count of indices. The sequence uses
    // one index per vertex, which is why this count also caps the vertices.
    if (RenderDynamicIndexBuffer* indices = m_canvas.GetDynamicIndexBuffer())
        m_indexCapacity = std::min(indices->GetSize(), GraphicsCanvas::kScratchBytes) / 4;
    RenderVertexDeclaration const* declaration = m_builder->GetVertexDeclaration();
    uint32_t const vertexSize = declaration ? declaration->GetStride() : 0;
    uint32_t const vertexCapacity = vertexSize ? std::min(m_indexCapacity, m_vertexBufferCapacity / vertexSize) : 0;
    // Rounding down to whole primitives means a full batch never splits one. With 100000 vertex
    // bytes and indices to spare, 24-byte vertices give a capacity of 4166; triangles use 4164 of
    // it and lines all 4166.
    uint32_t const batchLimit = vertexCapacity - vertexCapacity % m_verticesPerPrimitive;
    // The open batch locked room for its own limit and size.
    if (m_lockedBuffer && (vertexSize != m_vertexSize || batchLimit != m_batchLimit))
        Flush();
    m_vertexSize = vertexSize;
    m_vertexCapacity = vertexCapacity;
    m_batchLimit = batchLimit;
    // A batch that survived the check above keeps its fast path; after a flush no buffer is locked
    // and this becomes 0.
    m_fastLimit =
        m_lockedBuffer && m_builder == &m_defaultBuilder && m_vertexSize == kBasicVertexBytes ? m_batchLimit : 0;
}

// Called with an empty batch. The scratch block is set as target first, so each early return
// leaves a valid place to write: a limited batch fits it, because the capacity was capped at
// kScratchBytes.
void GraphicsPrimitiveDrawer::OpenBatch()
{
    m_vertexTarget = m_vertexScratch;
    m_fastLimit = 0;
    if (m_batchLimit == 0)
        return;
    m_canvas.ClaimDynamicBuffers(this);
    RenderDynamicVertexBuffer* buffer = m_canvas.GetDynamicVertexBuffer();
    void* locked = buffer ? buffer->Lock(m_batchLimit * m_vertexSize) : nullptr;
    if (!locked) {
        // The claim is given back because no batch is open in the buffer. The next batch tries the
        // lock again.
        m_canvas.ReleaseDynamicBuffers(this);
        return;
    }
    m_lockedBuffer = buffer;
    m_vertexTarget = static_cast<uint8_t*>(locked);
    m_fastLimit = m_builder == &m_defaultBuilder && m_vertexSize == kBasicVertexBytes ? m_batchLimit : 0;
}

void GraphicsPrimitiveDrawer::DiscardBatch()
{
    m_vertexCount = 0;
    m_vertexTarget = m_vertexScratch;
}

// The camera stands at height 25 over the viewport's centre, looks down the y axis and has -z as
// its up direction, so a growing z runs down the screen. That is why a 2D vertex is stored as (x,
// depth, y). An 800x600 viewport puts the camera at (400, 25, 300); odd sizes lose the half pixel
// in the integer division.
void GraphicsPrimitiveDrawer::Enable2DMode(Viewport const& viewport, float depth)
{
    Camera camera = m_camera;
    camera.SetType(CAMERA_ORTHOGRAPHIC);
    camera.SetWidth(static_cast<float>(viewport.width));
    camera.SetHeight(static_cast<float>(viewport.height));
    float const halfWidth = static_cast<float>(viewport.width / 2);
    float const halfHeight = static_cast<float>(viewport.height / 2);
    camera.SetCoords(
        Coords::LookAt(Vec3(halfWidth, 25.0f, halfHeight), Vec3(halfWidth, 0.0f, halfHeight), Vec3(0.0f, 0.0f, -1.0f)));
    // SetCamera clears m_2DMode, so the flag can only be set afterwards. The null region also
    // makes later SetRegion calls do nothing.
    SetCamera(nullptr, camera, viewport);
    m_2DMode = true;
    m_depth2D = depth;
}

void GraphicsPrimitiveDrawer::SetCamera(Region const* cameraRegion, Camera const& camera, Viewport const& viewport)
{
    // Pending vertices belong to the old camera, whose origin and matrix Flush still reads from
    // the members.
    Flush();
    m_camera = camera;
    m_cameraRegion = cameraRegion;
    m_viewport = viewport;
    // Vertices are in the new camera region's space until SetRegion says
    // otherwise.
    m_regionOffset = Vec3();
    Mat4 const cameraToScreen = camera.GetSubCameraToScreenMatrix(Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), viewport);
    m_worldToScreen = Mat4::FromCoords(camera.GetCoords().GetInverse()).FollowedBy(cameraToScreen);
    m_2DMode = false;
}

// Replaces only the matrix. The camera origin given to the shader still comes from m_camera, and
// the next SetCamera overwrites the matrix.
void GraphicsPrimitiveDrawer::SetWorldToScreenMatrix(Mat4 const& matrix)
{
    Flush();
    m_worldToScreen = matrix;
}

void GraphicsPrimitiveDrawer::SetRegion(Region const* region)
{
    if (!m_cameraRegion)
        return;
    // The offset is added to each vertex as it is written, so vertices already in the batch keep
    // theirs and one batch can span several regions.
    m_regionOffset = region ? GetOffsetDifference(region, m_cameraRegion) : Vec3();
}

void GraphicsPrimitiveDrawer::SetShader(GraphicsShader2 const* shader)
{
    SetShader(shader, NormalStyle());
}

void GraphicsPrimitiveDrawer::SetShader(GraphicsShader2 const* shader, Name const& style)
{
    if (shader == m_shader && style == m_style)
        return;
    Flush();
    m_shader = shader;
    m_style = style;
}

void GraphicsPrimitiveDrawer::SetTexture(uint32_t slot, Name const& sampler, RenderTexture const* texture)
{
    if (slot >= kTextureSlots)
        return;
    TextureSlot& entry = m_textures[slot];
    if (entry.sampler != sampler || entry.texture != texture) {
        // The flush comes before the slot changes, so the pending vertices are drawn with the
        // texture they were given under.
        Flush();
        entry.sampler = sampler;
        entry.texture = texture;
    }
    // This mark never goes down: clearing a slot's texture still leaves the slot among those
    // passed to the shader at each flush.
    m_highestTextureSlot = std::max(m_highestTextureSlot, slot);
}

void GraphicsPrimitiveDrawer::SetTexture0(RenderTexture const* texture)
{
    static Name const sampler = Name::Create("baseTexture");
    SetTexture(0, sampler, texture);
}

void GraphicsPrimitiveDrawer::SetTexture1(RenderTexture const* texture)
{
    static Name const sampler = Name::Create("baseTexture2");
    SetTexture(1, sampler, texture);
}

// The builder is kept by pointer and used again at the flush, so it must live until another is
// selected or the drawer is gone.
void GraphicsPrimitiveDrawer::SetVertexBuilder(IGPDVertexBuilder const* builder)
{
    IGPDVertexBuilder const* next = builder ? builder : &m_defaultBuilder;
    // Pending vertices were written in the old layout: they go first, so a
    // batch never mixes vertex sizes (and never reads past the scratch block).
    if (next != m_builder)
        Flush();
    m_builder = next;
    RecomputeLimits();
}

// An unknown type leaves the former one in force. Repeating the current type does not by itself
// end the batch, so shapes drawn one after another can share a draw call.
void GraphicsPrimitiveDrawer::Begin(PrimitiveType type)
{
    if (type != PRIMITIVE_TRIANGLES && type != PRIMITIVE_LINES)
        return;
    RenderPrimitiveType const deviceType = type == PRIMITIVE_TRIANGLES ? RPT_TRIANGLE_LIST : RPT_LINE_LIST;
    if (deviceType != m_devicePrimitiveType) {
        // Flush divides by m_verticesPerPrimitive, so the old batch has to go before that number
        // changes.
        Flush();
        m_devicePrimitiveType = deviceType;
        m_verticesPerPrimitive = type == PRIMITIVE_TRIANGLES ? 3 : 2;
    }
    // Needed even for an unchanged type: it sets the first nonzero limit and picks up buffers
    // whose size has changed.
    RecomputeLimits();
}

// Pairs fill slots 0, 1 and so on until the next vertex resets the counter. The values themselves
// stay, so a vertex given no new pair repeats the previous one.
void GraphicsPrimitiveDrawer::SetTexCoord(Vec2 const& texCoord)
{
    if (m_nextTexCoord < kTextureSlots)
        m_texCoords[m_nextTexCoord++] = texCoord;
}

// A full batch is flushed by the vertex after it: with a limit of 6, the seventh vertex finds a
// count of 6, draws the batch and becomes index 0 of a new one. With a limit of 0 each vertex
// discards the one before and lands in slot 0 of the scratch block.
uint32_t GraphicsPrimitiveDrawer::SetVertexThroughBuilder(float x, float y, float z)
{
    if (m_vertexCount >= m_batchLimit)
        Flush();
    if (m_vertexCount == 0)
        OpenBatch();
    m_builder->SetVertex(m_vertexTarget + size_t(m_vertexCount) * m_vertexSize, Vec3(x, y, z) + m_regionOffset,
                         m_texCoords, m_color);
    return m_vertexCount;
}

void GraphicsPrimitiveDrawer::Flush()
{
    if (m_vertexCount == 0)
        return;
    // A batch that could not be locked lives in the scratch block: dropped.
    RenderDynamicVertexBuffer* const vertexBuffer = m_lockedBuffer;
    if (!vertexBuffer) {
        DiscardBatch();
        return;
    }
    // The batch is closed before any drawing test, so the buffer is unlocked and released even
    // when nothing gets drawn. The local pointer keeps it for the Bind below.
    m_lockedBuffer = nullptr;
    m_fastLimit = 0;
    vertexBuffer->Unlock();
    m_canvas.ReleaseDynamicBuffers(this);
    // Every batch starts at the first vertex of its lock, so the indices are
    // the same running sequence each time: one fixed buffer serves them all.
    RenderIndexBuffer* const indexBuffer = m_canvas.GetSequenceIndexBuffer();
    if (!indexBuffer) {
        DiscardBatch();
        return;
    }

    // Leftover vertices form no primitive: 7 vertices as triangles give 2, and the seventh is
    // dropped with the batch.
    uint32_t const primitives = m_vertexCount / m_verticesPerPrimitive;
    unsigned const style = m_shader ? m_shader->FindStyleByName(m_style) : GraphicsShader2::kNoStyle;
    // The order of the tests matters: a null shader yields kNoStyle, which stops the condition
    // before m_shader is used. End is called only after a Begin that succeeded.
    if (primitives > 0 && style != GraphicsShader2::kNoStyle && m_shader->Begin(style)) {
        FlushNames const& names = GetFlushNames();
        m_shader->SetFloat3(names.cameraOrigin, 0, m_camera.GetCoords().origin);
        m_shader->SetFloat4x4(names.objectToWorldMatrix, 0, Mat4());
        // Vertices already include their region offset when written, so the world-to-screen matrix
        // serves directly as the object-to-screen matrix.
        m_shader->SetFloat4x4(names.objectToScreenMatrix, 0, m_worldToScreen);
        m_shader->SetFloat3(names.color, 0, 1.0f, 1.0f, 1.0f);
        // The factor scales the game time down by a thousand: 2500 reaches the shader as 2.5.
        m_shader->SetFloat(names.time, 0, static_cast<float>(GetGameTime()) * 0.001f);
        for (uint32_t slot = 0; slot <= m_highestTextureSlot; ++slot)
            m_shader->SetTexture(m_textures[slot].sampler, 0, m_textures[slot].texture);
        m_device->SetVertexDeclaration(m_builder->GetVertexDeclaration());
        vertexBuffer->Bind(0, m_vertexSize);
        m_device->SetIndexBuffer(indexBuffer);
        m_shader->Render("GraphicsPrimitiveDrawer", m_device, m_devicePrimitiveType, 0, static_cast<int>(m_vertexCount),
                         static_cast<int>(primitives), 0, 0);
        m_shader->End();
    }
    DiscardBatch();
}

Name const& GraphicsPrimitiveDrawer::NormalStyle()
{
    static Name const name = Name::Create("normal");
    return name;
}

} // namespace GAME
