#pragma once

#include "core/Color.h"
#include "core/Mat4.h"
#include "core/Name.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "graphics/Camera.h"
#include "graphics/RenderTypes.h"
#include "graphics/RenderVertexDeclaration.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace GAME {

class GraphicsCanvas;
class GraphicsShader2;
class Region;
class RenderDevice;
class RenderDynamicVertexBuffer;
class RenderTexture;
class RenderVertexDeclaration;
struct ABBox;
struct Frustum;
struct OBBox;
struct Rect;

// Writes one vertex of a layout: the exchangeable part of the primitive
// drawer. Called on the drawing thread.
class IGPDVertexBuilder
{
public:
    virtual RenderVertexDeclaration* GetVertexDeclaration() const = 0;
    // Writes the vertex at `destination` and returns its size in bytes.
    virtual uint32_t SetVertex(uint8_t* destination, Vec3 const& position, Vec2 const texCoords[],
                               Color const& color) const = 0;

protected:
    ~IGPDVertexBuilder() = default;
};

// The basic layout (24 bytes): position, colour as bytes b, g, r, a and the
// first texture pair, on the graphics engine's basic declaration.
class GPDDefaultVertexBuilder final : public IGPDVertexBuilder
{
public:
    explicit GPDDefaultVertexBuilder(RenderVertexDeclaration* declaration);
    RenderVertexDeclaration* GetVertexDeclaration() const override { return m_declaration; }
    uint32_t SetVertex(uint8_t* destination, Vec3 const& position, Vec2 const texCoords[],
                       Color const& color) const override;
    // The layout's 24 bytes with the colour already packed (PackColor): the
    // drawer writes every vertex through it. Two stores, the first 16 bytes
    // built in a register.
    static void Write(uint8_t* destination, float x, float y, float z, Vec2 const& texCoord, uint32_t packedColor)
    {
        // Whole words, never floats: a colour whose bits read as a
        // signalling NaN must come out as it went in.
        using Word4 = uint32_t __attribute__((vector_size(16)));
        Word4 const head = {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z),
                            packedColor};
        std::memcpy(destination, &head, sizeof(head));
        float const tail[2] = {texCoord.x, texCoord.y};
        std::memcpy(destination + sizeof(head), tail, sizeof(tail));
    }

private:
    RenderVertexDeclaration* m_declaration;
    uint32_t m_vertexSize;
};

// The basic layout plus the second texture pair (32 bytes), on a declaration
// it makes on the device and releases when destroyed.
class GPDTex2VertexBuilder final : public IGPDVertexBuilder
{
public:
    explicit GPDTex2VertexBuilder(RenderDevice* device);
    ~GPDTex2VertexBuilder();
    GPDTex2VertexBuilder(GPDTex2VertexBuilder const&) = delete;
    GPDTex2VertexBuilder& operator=(GPDTex2VertexBuilder const&) = delete;
    RenderVertexDeclaration* GetVertexDeclaration() const override { return m_declaration; }
    uint32_t SetVertex(uint8_t* destination, Vec3 const& position, Vec2 const texCoords[],
                       Color const& color) const override;

private:
    RenderDevice* m_device;
    RenderVertexDeclaration* m_declaration;
    uint32_t m_vertexSize;
};

// Draws lines and triangles given one vertex at a time, in 3D through a
// camera or in 2D pixel coordinates. A batch's vertices are written straight
// into the canvas's dynamic vertex buffer, locked from the batch's first
// vertex to its flush, and go to the device, each batch one draw call with
// the current shader style over the canvas's fixed index sequence, when
// something forces it: a full batch, a change of primitive type, shader or
// texture, a new camera, an explicit Flush or the destructor. While a batch
// is open the canvas flushes it before anything else fills its buffers (a
// second drawer's batch, a dynamic rectangle, a device reset), so draws keep
// the order their vertices were given in. When no buffer can be locked the
// vertices go to scratch memory borrowed from the canvas and are dropped.
// Made on the stack or as a member, used by one thread, never shared.
class GraphicsPrimitiveDrawer
{
public:
    // A fixed type, so that a caller's out-of-range value is only refused.
    enum PrimitiveType : int
    {
        PRIMITIVE_TRIANGLES = 0,
        PRIMITIVE_LINES = 1,
    };
    static constexpr unsigned kTextureSlots = 8;
    // The shader style the drawer and the canvas draw with by default.
    static Name const& NormalStyle();

    explicit GraphicsPrimitiveDrawer(GraphicsCanvas& canvas);
    virtual ~GraphicsPrimitiveDrawer();
    GraphicsPrimitiveDrawer(GraphicsPrimitiveDrawer const&) = delete;
    GraphicsPrimitiveDrawer& operator=(GraphicsPrimitiveDrawer const&) = delete;

    // A camera looking straight down on the viewport, in which 2D x runs to
    // the right and 2D y down the screen; 2D vertices get `depth`.
    void Enable2DMode(Viewport const& viewport, float depth);
    // Vertices are then given in the camera region's space.
    void SetCamera(Region const* cameraRegion, Camera const& camera, Viewport const& viewport);
    void SetWorldToScreenMatrix(Mat4 const& matrix);
    Viewport GetViewport() const { return m_viewport; }
    // Following vertices are given in this region's space; nothing happens
    // without a camera region. No flush.
    void SetRegion(Region const* region);
    void SetShader(GraphicsShader2 const* shader);
    void SetShader(GraphicsShader2 const* shader, Name const& style);
    // Slots above 7 are ignored.
    void SetTexture(uint32_t slot, Name const& sampler, RenderTexture const* texture);
    void SetTexture0(RenderTexture const* texture);
    void SetTexture1(RenderTexture const* texture);
    // Null selects the default builder.
    void SetVertexBuilder(IGPDVertexBuilder const* builder);
    void Begin(PrimitiveType type);
    void SetColor(Color const& color)
    {
        m_color = color;
        m_packedColor = PackColor(color);
    }
    Color const& GetColor() const { return m_color; }
    // A ninth pair for one vertex is ignored.
    void SetTexCoord(Vec2 const& texCoord);
    void SetVertex(Vec3 const& position)
    {
        // The default layout is written in place into the open batch, its
        // colour packed once per SetColor; a batch's first vertex, a full
        // batch and other layouts take the long way. The position goes on by
        // value, so that a caller's loop keeps it in registers; both ways end
        // in the one store of the count, so that the loop keeps the count in
        // a register too, where read back from memory each vertex would wait
        // on the store of the one before.
        uint32_t index = m_vertexCount;
        if (index < m_fastLimit)
            GPDDefaultVertexBuilder::Write(m_vertexTarget + size_t(index) * kBasicVertexBytes,
                                           position.x + m_regionOffset.x, position.y + m_regionOffset.y,
                                           position.z + m_regionOffset.z, m_texCoords[0], m_packedColor);
        else
            index = SetVertexThroughBuilder(position.x, position.y, position.z);
        m_vertexCount = index + 1;
        m_nextTexCoord = 0;
    }
    void SetVertex(Vec2 const& position) { SetVertex(Vec3(position.x, m_depth2D, position.y)); }
    void Flush();

    bool Is2DMode() const { return m_2DMode; }
    float Get2DDepth() const { return m_depth2D; }
    Mat4 const& GetWorldToScreenMatrix() const { return m_worldToScreen; }
    Vec3 const& GetRegionOffset() const { return m_regionOffset; }
    uint32_t GetVertexCount() const { return m_vertexCount; }
    uint32_t GetBatchLimit() const { return m_batchLimit; }
    GraphicsShader2 const* GetShader() const { return m_shader; }
    GraphicsCanvas& GetCanvas() const { return m_canvas; }
    Camera const& GetCamera() const { return m_camera; }
    Region const* GetCameraRegion() const { return m_cameraRegion; }

private:
    static constexpr uint32_t kBasicVertexBytes = 24;

    struct TextureSlot
    {
        Name sampler;
        RenderTexture const* texture = nullptr;
    };

    // Vertex size, vertex capacity and batch limit for the current builder
    // and primitive type, from the canvas's buffers once they exist.
    void RecomputeLimits();
    // Locks room for a whole batch in the canvas's dynamic vertex buffer
    // (claiming it from any other drawer's open batch), or points the batch
    // at the scratch block when nothing can be locked.
    void OpenBatch();
    void DiscardBatch();
    // Flushes a full batch, opens one when none is, and writes the vertex
    // through the builder; returns its index in the batch (the caller counts it).
    uint32_t SetVertexThroughBuilder(float x, float y, float z);

    bool m_2DMode = false;
    float m_depth2D = 0.0f;
    GraphicsCanvas& m_canvas;
    RenderDevice* m_device;
    TextureSlot m_textures[kTextureSlots];
    uint32_t m_highestTextureSlot = 0;
    GraphicsShader2 const* m_shader = nullptr;
    Name m_style;
    uint32_t m_vertexCount = 0;
    Color m_color;
    uint32_t m_packedColor = PackColor(Color());
    Vec2 m_texCoords[kTextureSlots];
    uint32_t m_nextTexCoord = 0;
    Camera m_camera;
    Region const* m_cameraRegion = nullptr;
    Viewport m_viewport;
    Vec3 m_regionOffset;
    RenderPrimitiveType m_devicePrimitiveType = RPT_TRIANGLE_LIST;
    uint32_t m_verticesPerPrimitive = 3;
    uint8_t* m_vertexScratch = nullptr;
    // Where the batch's vertices go: the locked buffer or the scratch block.
    uint8_t* m_vertexTarget = nullptr;
    // The dynamic vertex buffer the open batch holds locked, else null.
    RenderDynamicVertexBuffer* m_lockedBuffer = nullptr;
    uint32_t m_vertexBufferCapacity = 0;
    uint32_t m_vertexSize = 0;
    uint32_t m_indexCapacity = 0;
    uint32_t m_vertexCapacity = 0;
    // No vertex forms a primitive until Begin (or a drawing function) sets it.
    uint32_t m_batchLimit = 0;
    // The batch limit while a batch is open in the locked buffer with the
    // default layout of 24 bytes, else 0: below it SetVertex writes in place.
    uint32_t m_fastLimit = 0;
    Mat4 m_worldToScreen;
    GPDDefaultVertexBuilder m_defaultBuilder;
    IGPDVertexBuilder const* m_builder;
};

// The drawing functions. Each selects the primitive type it needs as Begin
// does, then emits vertices with the drawer's colour, texture coordinates and
// region offset. Segment counts below 2 draw nothing.
void DrawWireframeBox(GraphicsPrimitiveDrawer& drawer, ABBox const& box);
void DrawWireframeBox(GraphicsPrimitiveDrawer& drawer, OBBox const& box);
void DrawSolidBox(GraphicsPrimitiveDrawer& drawer, ABBox const& box);
void DrawSolidBox(GraphicsPrimitiveDrawer& drawer, OBBox const& box);
void DrawWireframeCircle(GraphicsPrimitiveDrawer& drawer, Vec3 const& center, float radius, uint32_t segments);
void DrawSolidCircle(GraphicsPrimitiveDrawer& drawer, Vec3 const& center, float radius, uint32_t segments);
void DrawAxisSphere(GraphicsPrimitiveDrawer& drawer, Vec3 const& center, float radius, uint32_t segments);
void DrawAxisSphere(GraphicsPrimitiveDrawer& drawer, Coords const& frame, float radius, uint32_t segments);
void DrawAxisLines(GraphicsPrimitiveDrawer& drawer, Vec3 const& point, float length);
// Leaves the drawer's colour at `outline`.
void DrawArrow(GraphicsPrimitiveDrawer& drawer, Vec3 const& from, Vec3 const& to, Color const& fill,
               Color const& outline, Vec3 const& up);
void DrawArc(GraphicsPrimitiveDrawer& drawer, Vec3 const& center, Vec3 const& axisA, Vec3 const& axisB,
             float startAngle, float endAngle, float radius, uint32_t segments);
void DrawSolidTetrahedron(GraphicsPrimitiveDrawer& drawer, Vec3 const& center, float size);
void DrawWireTetrahedron(GraphicsPrimitiveDrawer& drawer, Vec3 const& center, float size);
void DrawCapsule(GraphicsPrimitiveDrawer& drawer, Vec3 const& center, Vec3 const& axisX, Vec3 const& axisY,
                 Vec3 const& axisZ, Vec3 const& extents, uint32_t segments);
// Sets the colour to (1, 1, 1, alpha) and stretches the texture over the
// rectangle.
void Draw2DRectangle(GraphicsPrimitiveDrawer& drawer, Rect const& rect, float alpha);
void Draw2DRectangle(GraphicsPrimitiveDrawer& drawer, Rect const& rect, Rect const& source);
// Every vertex samples the texture at (0, 0).
void Draw2DRectangle(GraphicsPrimitiveDrawer& drawer, Rect const& rect);
void Draw2DOrientedQuad(GraphicsPrimitiveDrawer& drawer, Vec2 const& from, Vec2 const& to, Vec2 const& size);
void Draw2DDirectionalQuad(GraphicsPrimitiveDrawer& drawer, Vec2 const& center, Vec2 const& halfSize,
                           Vec2 const& direction, Color const& color);
// The face of plane `index` of the frustum, corners in order around it: the
// square of side 10000 lying in the plane (centred where the plane meets the
// axis of its normal's largest component, ties going to x, then y), cut by
// every other plane. Empty when nothing is left or the plane has no normal.
std::vector<Vec3> GetFrustumFace(Frustum const& frustum, uint32_t index);

} // namespace GAME
