/*
 * Shows an entity as one textured quad around a point offset from its placement. Construction
 * makes the vertex declaration and loads a default shader, Load takes texture, shader and sizes
 * from a record, and AddToScene hands the object to the scene, whose pass queries and RenderPass
 * read that state. Ray tests use the box stored by UpdateBoundingBox rather than the quad, so they
 * see the centre and sizes of its last run. Texture and shader are borrowed from the graphics
 * engine: the setters give back the old one first, and the destructor returns both.
 */
#include "effects/Billboard.h"

#include "core/Intersection.h"
#include "core/Mat4.h"
#include "core/Name.h"
#include "core/Ray.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "physics/PhysicsSurface.h"
#include "resources/LoadTable.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderablePass.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace GAME {

RTTI_DEFINE_CLASS(Billboard, Entity)

namespace {

// Usage of the second four-float vector, as the particle shaders declare it.
constexpr uint32_t kBillboardSecondVectorUsage = 8;

struct BillboardNames
{
    Name objectToScreenMatrix = Name::Create("objectToScreenMatrix");
    Name invObjectToWorldMatrix = Name::Create("invObjectToWorldMatrix");
    Name orientVertically = Name::Create("orientVertically");
    Name baseTexture = Name::Create("baseTexture");
};

BillboardNames const& GetBillboardNames()
{
    // Created on first use and shared by all billboards, so drawing does not create names again.
    static BillboardNames const names;
    return names;
}

RenderDevice* BillboardDevice()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

} // namespace

Billboard::Billboard()
{
    // Kept for the destructor, which destroys the declaration only if this is still the current
    // device.
    m_device = BillboardDevice();
    if (m_device != nullptr) {
        // The elements must stay in the order in which RenderPass fills a BillboardVertex: centre,
        // corner, two four-float vectors, colour.
        RenderVertexElement const elements[5] = {{0, RVU_POSITION, RVT_FLOAT3},
                                                 {0, RVU_TEXCOORD0, RVT_FLOAT2},
                                                 {0, RVU_TEXCOORD1, RVT_FLOAT4},
                                                 {0, kBillboardSecondVectorUsage, RVT_FLOAT4},
                                                 {0, RVU_COLOR, RVT_COLOR}};
        m_declaration = m_device->CreateVertexDeclaration(elements, 5);
    }
    SetShader(kDefaultShader);
}

Billboard::~Billboard()
{
    // A device that has gone since is not touched.
    if (m_declaration != nullptr && m_device == BillboardDevice())
        m_device->DestroyVertexDeclaration(m_declaration);
    // The empty name returns the texture without loading another. The shader is unloaded by hand
    // below because SetShader would pass an empty name on to the loader.
    SetTexture("");
    if (GraphicsEngine* graphics = CurrentGraphicsEngine(); graphics != nullptr && m_shader != nullptr)
        graphics->UnloadShader2(m_shader);
    m_shader = nullptr;
}

void Billboard::Load(LoadTable const& table)
{
    Entity::Load(table);
    SetTexture(table.GetValue("textureFileName", ""));
    // A record without a shader of its own keeps the default one.
    std::string const shader = table.GetValue("shaderFileName", "");
    if (!shader.empty())
        SetShader(shader);
    m_sizeX = table.GetFloat("size.x", 1.0f);
    m_sizeY = table.GetFloat("size,y", 1.0f);
}

void Billboard::SetTexture(std::string const& textureName)
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    // The old texture goes back before the pointer is cleared, otherwise the engine would never
    // get it returned.
    if (graphics != nullptr && m_texture != nullptr)
        graphics->UnloadTexture(m_texture);
    m_texture = nullptr;
    // The name is stored even when there is no engine to load it or the load yields nothing.
    m_textureName = textureName;
    if (graphics != nullptr && !textureName.empty())
        m_texture = graphics->LoadTexture(textureName);
}

void Billboard::SetShader(std::string const& shaderName)
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (graphics != nullptr && m_shader != nullptr)
        graphics->UnloadShader2(m_shader);
    m_shader = nullptr;
    m_shaderName = shaderName;
    // Unlike in SetTexture, an empty name is not filtered out here, so Load checks for one before
    // calling.
    if (graphics != nullptr)
        m_shader = graphics->LoadShader2(shaderName);
}

void Billboard::SetOffsetFromOrigin(Vec3 const& offset)
{
    m_offset = offset;
    // Outside a region the offset is just stored and the box keeps its old value until the next
    // update.
    if (GetRegion() != nullptr)
        UpdateBoundingBox();
}

Vec3 Billboard::GetCentre() const
{
    // The offset is added along the region's axes; the placement's rotation does not turn it.
    return m_placement.GetRegionCoords().origin + m_offset;
}

void Billboard::UpdateBoundingBox()
{
    // The larger size serves for all three axes: sizes 2 and 3 give (3, 3, 3). The box is
    // therefore the same whichever way the quad faces.
    float const h = std::max(m_sizeX, m_sizeY);
    m_renderBox = ABBox(GetCentre(), Vec3(h, h, h));
    SetRegionBoundingBox(m_renderBox, false);
    SetRegionBoundingBox(m_renderBox, true);
}

void Billboard::GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, bool) const
{
    // Set before the early returns, so a miss reads as infinity; the other fields of hit are left
    // as the caller had them.
    hit.distance = std::numeric_limits<float>::infinity();
    // A query for this surface kind never hits a billboard, whatever its box.
    if (filter == PHYSICS_SURFACE_UNWALKABLE)
        return;
    float const distance = m_renderBox.IntersectRay(ray);
    if (distance == std::numeric_limits<float>::infinity())
        return;
    hit.distance = distance;
    // The distance counts in lengths of the direction: from the origin along (0, 0, 2), a distance
    // of 3 gives the point (0, 0, 6).
    hit.point = ray.origin + ray.direction * distance;
    hit.surface = 0;
}

void Billboard::AddToScene(GraphicsScene& scene, Frustum const* frustum)
{
    Entity::AddToScene(scene, frustum);
    // The frustum goes to the base class alone; the billboard is added here without a test against
    // it.
    scene.AddRenderable(this, GetRegion());
}

int Billboard::GetNumRenderPasses(Name const&, RenderGenerationId) const
{
    return 1;
}

int Billboard::GetRenderPassSortOrder(int, Name const& style, unsigned, RenderGenerationId) const
{
    if (m_shader == nullptr)
        return 0;
    m_shader->EnsureAvailable();
    unsigned const index = m_shader->FindStyleByName(style);
    // A style the shader does not have sorts as 0, as does a billboard without a shader.
    return index == GraphicsShader2::kNoStyle ? 0 : m_shader->GetSortOrder(index);
}

GraphicsShader2 const* Billboard::GetShader2(int, Name const&) const
{
    return m_shader;
}

Name const& Billboard::GetShaderStyle(int, Name const& style, RenderGenerationId, GraphicsLight const*) const
{
    return style;
}

GraphicsTexture const* Billboard::GetTexture(int, Name const&) const
{
    return m_texture;
}

float Billboard::GetOpacity(int, Name const&) const
{
    return 1.0f;
}

bool Billboard::GetCastsShadows(unsigned) const
{
    return false;
}

void Billboard::RenderPass(RenderablePass const& pass, Name const&, GraphicsCanvas& canvas,
                           GraphicsScene const& scene) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    // Tested before any buffer is locked, so these exits leave the canvas untouched.
    if (m_shader == nullptr || m_declaration == nullptr || device == nullptr)
        return;
    if (canvas.GetDynamicVertexBuffer() == nullptr || canvas.GetDynamicIndexBuffer() == nullptr)
        canvas.CreateDynamicBuffers();
    RenderDynamicVertexBuffer* vertices = canvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indices = canvas.GetDynamicIndexBuffer();
    if (vertices == nullptr || indices == nullptr)
        return;

    // Room for one quad, 4 vertices; they are written in place rather than copied from an array.
    auto* out = static_cast<BillboardVertex*>(vertices->Lock(4 * kVertexBytes));
    if (out == nullptr)
        return;
    Vec3 const centre = GetCentre();
    // The corners run round the quad: (0, 0), (0, 1), (1, 1), (1, 0). The index list below relies
    // on this order.
    constexpr float kCorners[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    for (int c = 0; c < 4; ++c) {
        // The four vertices share the same centre and differ only in their texture coordinates, so
        // spreading them into a quad is left to the shader. The size travels in the second vector,
        // and the colour is opaque white.
        out[c] = BillboardVertex{{centre.x, centre.y, centre.z},
                                 {kCorners[c][0], kCorners[c][1]},
                                 {0.0f, 1.0f, 0.0f, 0.0f},
                                 {0.0f, m_sizeX, 0.0f, 0.0f},
                                 0xFFFFFFFFu};
    }
    // Unlocked before the indices are requested, so a failed index lock returns with no vertex
    // lock held.
    vertices->Unlock();
    uint32_t* index = indices->Lock(6);
    if (index == nullptr)
        return;
    // Two triangles, 0-1-2 and 2-3-0, meet along the diagonal from corner 0 to corner 2 and wind
    // the same way.
    uint32_t const quad[6] = {0, 1, 2, 2, 3, 0};
    std::memcpy(index, quad, sizeof(quad));
    indices->Unlock();
    // The buffer is shared with other draws, so these six indices need not start at 0; the draw
    // call has to be told where they lie.
    int const firstIndex = indices->GetLockedStart();
    vertices->Bind(0, kVertexBytes);
    indices->Bind();
    device->SetVertexDeclaration(m_declaration);

    BillboardNames const& names = GetBillboardNames();
    m_shader->Begin();
    // The corners are region positions: carried into the scene's frame for a
    // billboard seen from another region.
    Mat4 const toScreen = Mat4::FromCoords(pass.regionToScene).FollowedBy(scene.GetWorldToScreenMatrix());
    m_shader->SetFloat4x4(names.objectToScreenMatrix, 0, toScreen);
    m_shader->SetFloat4x4(names.invObjectToWorldMatrix, 0, Mat4());
    m_shader->SetFloat(names.orientVertically, 0, 0.0f);
    // Without a texture the parameter is not set, and the quad is still drawn.
    if (m_texture != nullptr)
        m_shader->SetTexture(names.baseTexture, 0, m_texture->GetTexture());
    device->BeginPerfEvent(GetObjectName());
    // The counts match the buffers filled above: 4 vertices and 2 triangles. The call stays
    // between Begin and End, after the parameters are set, and inside the perf event that carries
    // the object's name.
    m_shader->Render(GetObjectName(), device, RPT_TRIANGLE_LIST, firstIndex, 4, 2, 0, 0);
    device->EndPerfEvent();
    m_shader->End();
}

} // namespace GAME
