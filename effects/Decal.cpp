/*
 * Lays a textured picture over the geometry around an entity by copying the nearby triangles and
 * giving them texture coordinates from the entity's frame. Load takes the settings and resources;
 * once the decal is placed, CreateGeometry gathers the mesh in region space, keeps it in
 * m_vertices and m_triangles and uploads it to device buffers. UpdateSelf advances the age, from
 * which GetOpacity works out the fade that RenderPass hands to the shader. A device reset drops
 * the buffers, and the next RenderPass rebuilds the mesh. Code that changes the vertices or
 * triangles has to keep the face indices within the vertex list, since drawing uses them
 * unchecked.
 */
#include "effects/Decal.h"

#include "core/Color.h"
#include "core/FloatToInt.h"
#include "core/Intersection.h"
#include "core/Log.h"
#include "core/Mat4.h"
#include "core/Name.h"
#include "core/ObjectManager.h"
#include "core/Rand.h"
#include "core/Ray.h"
#include "core/Singleton.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "effects/DecalVertexLayout.h"
#include "engine/Engine.h"
#include "engine/EngineAccess.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "resources/LoadTable.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderFlag.h"
#include "scene/RenderStyleNames.h"
#include "scene/RenderablePass.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace GAME {

RTTI_DEFINE_CLASS(Decal, Entity)

namespace {

constexpr char const* kDecalDefaultTexture = "FX/Decals/defaultdecal.tex";
constexpr char const* kDecalDefaultShader = "Shaders/Effects/Decal_Standard.ssh";
constexpr float kDecalHalfPi = 1.5707964f;
constexpr float kRadiansPerDegree = 0.017453292f;
// rand() over its 0 to 32767 range to an angle of 0 to 2 pi.
constexpr float kRadiansPerRandStep = 0.000191753f;
// The square of a pick radius of 2.5, so that GetIntersection can compare squared distances.
constexpr float kDecalPickRadiusSquared = 6.25f;
constexpr int32_t kShortestPeriodMs = 2;
// The mesh is drawn with 16-bit indices.
constexpr size_t kMaxMeshVertices = 0x10000;
constexpr unsigned kDecalVertexBytes = sizeof(Decal::DecalVertex);

// Looked up afresh on each call, so that the pointer kept in m_device can be compared with the
// current device before it is used.
RenderDevice* DecalDevice()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

// Record seconds as whole milliseconds.
int32_t DecalMilliseconds(LoadTable const& table, char const* key)
{
    // A record value of 1.5 becomes 1500.
    return SaturateToInt(table.GetFloat(key, 0.0f) * 1000.0f);
}

// A size the gathering box and the mapping can divide by: a record's zero or
// non-finite size would make every texture coordinate infinite or NaN.
float DecalExtent(LoadTable const& table, char const* key)
{
    float const extent = table.GetFloat(key, 1.0f);
    return std::isfinite(extent) && extent != 0.0f ? extent : 1.0f;
}

// Accepts null, because a decal without a bump texture, or one loaded without a graphics engine,
// has nothing to queue.
void EnqueueDecalResource(Resource const* resource)
{
    ResourceLoader* loader = resource != nullptr ? resource->GetResourceLoader() : nullptr;
    if (loader != nullptr)
        loader->EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, true, false);
}

// Scales v to unit length, or gives the fallback when v is too short to have a usable direction
// and the division would blow up.
Vec3 DecalNormalizedOr(Vec3 const& v, Vec3 const& fallback)
{
    float const length = Length(v);
    return length > 1e-6f ? v * (1.0f / length) : fallback;
}

} // namespace

Decal::Decal()
{
    // The device that makes the declaration is remembered, because the declaration and the buffers
    // have to go back to that same device.
    m_device = DecalDevice();
    m_declaration = CreateDecalVertexDeclaration(m_device);
    if (gEngine != nullptr)
        gEngine->RegisterResetObject(this);
}

Decal::~Decal()
{
    DestroyDeviceBuffers();
    // A device that has gone since is not touched.
    if (m_declaration != nullptr && m_device == DecalDevice())
        m_device->DestroyVertexDeclaration(m_declaration);
    ReleaseResources();
    // Pairs with the registration in the constructor; without it the engine would keep a pointer
    // to a destroyed decal.
    if (gEngine != nullptr)
        gEngine->UnregisterResetObject(this);
}

void Decal::Load(LoadTable const& table)
{
    m_textureFileName = table.GetValue("texture", kDecalDefaultTexture);
    m_bumpTextureFileName = table.GetValue("bumpTexture", "");
    m_width = DecalExtent(table, "width");
    m_height = DecalExtent(table, "height");
    m_minOpacity = table.GetFloat("minOpacity", 1.0f);
    m_maxOpacity = table.GetFloat("maxOpacity", 1.0f);
    m_life = DecalMilliseconds(table, "life");
    m_period = DecalMilliseconds(table, "period");
    m_fadeInTime = DecalMilliseconds(table, "fadeIn");
    m_fadeAfterTime = DecalMilliseconds(table, "fadeAfter");
    m_terrainOnly = table.GetBool("terrainOnly", false);
    m_rotate = table.GetBool("rotate", true);
    // Stored as the complement of maxAngle, so the sine that CreateGeometry passes on is the
    // cosine of maxAngle. 90 degrees gives 0, and 60 degrees gives an angle of 30 degrees and a
    // sine of 0.5.
    m_slopeAngle = kDecalHalfPi - table.GetFloat("maxAngle", 90.0f) * kRadiansPerDegree;
    // A count below one would divide by zero or turn the u range inside out.
    int const variants = std::max(table.GetInt("variantsOnTexture", 1), 1);
    m_variantWidth = 1.0f / static_cast<float>(variants);
    // The variants lie side by side along u and are counted from 1. With 4 variants, index 3 gives
    // width 0.25 and offset 0.5, so the picture takes u from 0.5 to 0.75. With a single variant
    // MapVertex ignores the offset.
    m_variantOffset = static_cast<float>(table.GetInt("variantIndex", 0) - 1) * m_variantWidth;
    std::string const shader = table.GetValue("shader", kDecalDefaultShader);

    // A second Load lets go of what the first one took.
    ReleaseResources();
    if (GraphicsEngine* graphics = CurrentGraphicsEngine()) {
        m_texture = graphics->LoadTexture(m_textureFileName);
        m_bumpTexture = m_bumpTextureFileName.empty() ? nullptr : graphics->LoadTexture(m_bumpTextureFileName);
        m_shader = graphics->LoadShader2(shader);
    }
    m_active = true;
    // Opens the way for CreateGeometry, which leaves the mesh empty until now. Load builds no mesh
    // itself: a decal already placed keeps its old one until it is moved or RebuildMesh runs.
    m_loaded = true;
    UpdateBoundingBox();
}

void Decal::ReleaseResources()
{
    if (GraphicsEngine* graphics = CurrentGraphicsEngine()) {
        if (m_texture != nullptr)
            graphics->UnloadTexture(m_texture);
        if (m_bumpTexture != nullptr)
            graphics->UnloadTexture(m_bumpTexture);
        if (m_shader != nullptr)
            graphics->UnloadShader2(m_shader);
    }
    // Cleared even without a graphics engine, so that a second call, as from the destructor after
    // Load, releases nothing twice.
    m_texture = nullptr;
    m_bumpTexture = nullptr;
    m_shader = nullptr;
}

// Queues the resources at high priority and reports success at once, without waiting for them.
bool Decal::PreLoad(bool)
{
    EnqueueDecalResource(m_texture);
    EnqueueDecalResource(m_bumpTexture);
    EnqueueDecalResource(m_shader);
    return true;
}

float Decal::GetOpacity() const
{
    float const a = static_cast<float>(m_age);
    float const life = static_cast<float>(m_life);
    // A periodic decal swings between the two opacities in a triangle wave and ignores the fade
    // times. With opacities 0.2 and 1 and a period of 1000, ages 250 and 750 both give t = 0.5 and
    // a pulse of 0.6. A life of 3000 scales the latter by 0.75 to 0.45, so the minimum opacity is
    // no floor here.
    if (m_period != 0) {
        // Below 2 ms the half period would be 0 and the wave divide by it.
        int32_t const period = std::max(m_period, kShortestPeriodMs);
        int32_t const half = period / 2;
        int32_t const phase = m_age % period;
        float const h = static_cast<float>(half);
        float const p = static_cast<float>(phase);
        float const t = phase > half ? 1.0f - (p - h) / h : p / h;
        float const pulse = m_minOpacity + (m_maxOpacity - m_minOpacity) * t;
        return m_life == 0 ? pulse : (1.0f - a / life) * pulse;
    }
    // Without a life or a period the decal stays at full strength from the start; the fade-in time
    // has no effect.
    if (m_life == 0)
        return m_maxOpacity;
    // UpdateSelf keeps the age from going below 0, so this branch is entered only with a positive
    // fade-in time and the division is by a nonzero number.
    if (m_age < m_fadeInTime)
        return std::max(a / static_cast<float>(m_fadeInTime) * m_maxOpacity, m_minOpacity);
    if (m_age <= m_fadeAfterTime)
        return m_maxOpacity;
    // A life that ends no later than the fade begins would make the divisor below zero or
    // negative.
    if (m_life <= m_fadeAfterTime)
        return m_minOpacity;
    // Falls in a straight line to the end of life: with fadeAfter 3000 and life 5000, age 4000
    // gives 1 - 1000 / 2000 = 0.5.
    float const fade = 1.0f - (a - static_cast<float>(m_fadeAfterTime)) / (life - static_cast<float>(m_fadeAfterTime));
    return std::max(fade * m_maxOpacity, m_minOpacity);
}

void Decal::UpdateSelf(int dt)
{
    Entity::UpdateSelf(dt);
    if (!m_active)
        return;
    // Added in 64 bits and then clamped, so a long-lived decal stops at the largest age instead of
    // wrapping to a negative one.
    int64_t const age = static_cast<int64_t>(m_age) + dt;
    m_age = static_cast<int32_t>(std::clamp<int64_t>(age, 0, std::numeric_limits<int32_t>::max()));
    if (!IsComplete())
        return;
    // In the editor a placed decal starts its life again instead of vanishing, so it stays there
    // to be edited.
    if (IsEditorMode() && !m_dynamic) {
        m_age = 0;
        return;
    }
    // Switched off first, so any later update returns early. A decal in the world is then taken
    // out of it before it is destroyed, and no member is touched after DestroyObjectEx. One
    // outside the world is only switched off.
    m_active = false;
    if (IsInWorld()) {
        if (World* world = CurrentWorld())
            world->RemoveEntity(this, true);
        if (ObjectManager* objects = ObjectManager::Get())
            objects->DestroyObjectEx(this, __FILE__, __LINE__);
    }
}

void Decal::UpdateBoundingBox()
{
    // Height runs along z here, and y takes the larger of the two sizes: width 2 and height 4 give
    // extents of 2, 4 and 4.
    float const depth = std::max(m_width, m_height);
    Vec3 const center = FrameInRegion().origin;
    SetRegionBoundingBox(ABBox(center, Vec3(m_width, depth, m_height)), false);
}

Coords Decal::FrameInRegion()
{
    WorldCoords const coords = GetCoords();
    Coords frame = coords.GetRegionCoords();
    // An attached decal's frame may come in another region than the root's,
    // whose space the mesh is built and drawn in.
    Region* region = GetRegion();
    // Only the origin is converted; the axes stay as the coordinates give them.
    if (region != nullptr && coords.GetRegion() != nullptr && coords.GetRegion() != region)
        frame.origin = WorldVec3(coords.GetOrigin()).MakeRelative(region).GetRegionPosition();
    return frame;
}

void Decal::InitialUpdate()
{
    if (IsPlaced())
        CreateGeometry();
    Entity::InitialUpdate();
}

void Decal::OnMoveInLevel(Level* level)
{
    // The vertices are stored as region positions, so a move leaves them behind and the
    // surroundings have to be gathered again.
    if (IsPlaced())
        CreateGeometry();
    Entity::OnMoveInLevel(level);
}

void Decal::RebuildMesh()
{
    if (IsPlaced())
        CreateGeometry();
}

void Decal::DestroyDeviceBuffers()
{
    // Buffers of a device that is gone or replaced are forgotten, not destroyed, because the call
    // would go through a stale pointer.
    if (m_device == nullptr || m_device != DecalDevice()) {
        m_vertexBuffer = nullptr;
        m_indexBuffer = nullptr;
        return;
    }
    if (m_vertexBuffer != nullptr)
        m_device->DestroyVertexBuffer(m_vertexBuffer);
    if (m_indexBuffer != nullptr)
        m_device->DestroyIndexBuffer(m_indexBuffer);
    m_vertexBuffer = nullptr;
    m_indexBuffer = nullptr;
}

void Decal::PreDeviceReset()
{
    DestroyDeviceBuffers();
}

void Decal::PostDeviceReset()
{
    // Only a mark: gathering and uploading wait for the next RenderPass, so a decal that is not
    // drawn costs nothing after a reset.
    m_rebuild = true;
}

void Decal::MapVertex(DecalVertex& vertex, Vec3 const& origin, Vec3 const& uAxis, Vec3 const& vAxis) const
{
    Vec3 const d = vertex.position - origin;
    // The decal's origin lands in the middle of the picture. With width 2, a point 1 along uAxis
    // gets u = 0 and one 1 against it gets u = 1. DecalExtent keeps the divisors from being zero.
    float u = 0.5f - Dot(d, uAxis) / m_width;
    if (m_variantWidth < 1.0f)
        u = std::clamp(u * m_variantWidth + m_variantOffset, m_variantOffset, m_variantOffset + m_variantWidth);
    vertex.u = u;
    vertex.v = Dot(d, vAxis) / m_height + 0.5f;
}

// Gathers the triangles around the decal, derives a surface direction from their normals, maps the
// picture onto them and uploads the result. The old mesh and buffers go first, so each early
// return leaves a decal that draws nothing.
void Decal::CreateGeometry()
{
    m_vertices.clear();
    m_triangles.clear();
    DestroyDeviceBuffers();
    if (!m_loaded)
        return;

    Coords const frame = FrameInRegion();
    Region* region = GetRegion();
    // The search cube reaches half the larger size each way, or 0.7 of it for a dynamic decal:
    // with size 2, 1 against 1.4.
    float const r = std::max(m_width, m_height) * (m_dynamic ? 0.7f : 0.5f);
    ABBox const cube(frame.origin, Vec3(r, r, r));

    mem::vector<GeometryBusAdvanced::Vertex> gathered;
    World* world = CurrentWorld();
    if (world != nullptr && region != nullptr)
        world->GeometryBusStop(region, cube, gathered, m_triangles, !m_terrainOnly, std::sin(m_slopeAngle));
    if (gathered.size() > kMaxMeshVertices) {
        Log(LOG_WARNING, "Decal '%s' gathered %u vertices, more than 16-bit indices reach; it is not drawn.",
            GetObjectName(), static_cast<unsigned>(gathered.size()));
        // Emptying the triangles sends the oversized mesh down the same path as one that found no
        // geometry.
        m_triangles.clear();
    }
    // Only whole triangles whose corners were gathered.
    m_triangles.erase(std::remove_if(m_triangles.begin(), m_triangles.end(),
                                     [&](GeometryBusAdvanced::Face const& face) {
                                         // DebugRender looks up vertices by these indices without
                                         // a check, and the device draws with them, so faces
                                         // reaching past the gathered list must not stay.
                                         return face.index[0] >= gathered.size() || face.index[1] >= gathered.size() ||
                                                face.index[2] >= gathered.size();
                                     }),
                      m_triangles.end());
    // Upward is the direction kept when nothing is gathered or when opposing normals cancel out in
    // the sum below.
    m_averageNormal = Vec3(0.0f, 1.0f, 0.0f);
    if (m_triangles.empty()) {
        UpdateBoundingBox();
        return;
    }

    Vec3 const up(0.0f, 1.0f, 0.0f);
    // A frame whose z axis stands upright has no level direction of its own:
    // its x axis takes that part.
    Vec3 const uAxis =
        DecalNormalizedOr(Cross(up, frame.Z), DecalNormalizedOr(Vec3(frame.X.x, 0.0f, frame.X.z), Vec3(1, 0, 0)));
    // Both axes are level and at right angles to each other. A frame whose z axis is (0, 0, 1)
    // gives uAxis (1, 0, 0) and vAxis (0, 0, 1).
    Vec3 const vAxis = Normalize(Cross(uAxis, up));

    Vec3 sum;
    m_vertices.reserve(gathered.size());
    for (GeometryBusAdvanced::Vertex const& in : gathered) {
        DecalVertex vertex;
        vertex.position = in.position;
        vertex.normal = in.normal;
        // Copied one for one in the gathered order, since the face indices refer to it.
        m_vertices.push_back(vertex);
        // For a dynamic decal, flagged vertices have no say in the average normal, though they
        // stay in the mesh.
        if (!(m_dynamic && in.flag != 0))
            sum += in.normal;
    }
    if (Length(sum) >= 0.1f)
        m_averageNormal = Normalize(sum);
    Vec3 const& n = m_averageNormal;
    // A normal along x has no cross product with x: z stands in.
    Vec3 tangent = Cross(n, Vec3(1.0f, 0.0f, 0.0f));
    if (Length(tangent) <= 1e-6f)
        tangent = Cross(n, Vec3(0.0f, 0.0f, 1.0f));
    m_tangent = Normalize(tangent);
    m_binormal = Normalize(Cross(n, m_tangent));
    // The tangent and binormal are read as amounts along uAxis, up and vAxis, so the picture turns
    // with the decal's heading. For the normal (0, 1, 0) they are (0, 0, -1) and (-1, 0, 0), which
    // makes p the reverse of vAxis and q the reverse of uAxis.
    Vec3 const p = uAxis * m_tangent.x + up * m_tangent.y + vAxis * m_tangent.z;
    Vec3 const q = uAxis * m_binormal.x + up * m_binormal.y + vAxis * m_binormal.z;
    for (DecalVertex& vertex : m_vertices)
        MapVertex(vertex, frame.origin, p, q);

    UpdateBoundingBox();
    // Without the current device the mesh stays in memory only, and RenderPass draws nothing
    // because the buffers are null.
    if (m_device != nullptr && m_device == DecalDevice() && !m_vertices.empty() && !m_triangles.empty()) {
        m_vertexBuffer = m_device->CreateVertexBuffer(static_cast<unsigned>(m_vertices.size() * kDecalVertexBytes),
                                                      m_vertices.data(), 0);
        // The faces are handed over as raw memory, three 2-byte indices apiece, so Face can hold
        // nothing besides its indices.
        m_indexBuffer =
            m_device->CreateIndexBuffer(static_cast<unsigned>(m_triangles.size() * 3), 2, m_triangles.data(), 0);
    }
}

void Decal::AddToWorld(WorldCoords const& frame)
{
    WorldCoords placed = frame;
    // Turns the decal by a random angle about its own y axis, so that repeated decals do not look
    // alike. Rand() = 16384 gives about 3.14, half a turn. For an upright y and angle 0, z becomes
    // (0, 0, -1) and x (1, 0, 0).
    if (m_rotate) {
        float const angle = static_cast<float>(Rand()) * kRadiansPerRandStep;
        Vec3 const& y = frame.GetYAxis();
        Vec3 const z = Cross(y, Vec3(std::cos(angle), 0.0f, std::sin(angle)));
        Vec3 const x = Cross(z, y);
        placed = WorldCoords(frame.GetOrigin(), x, y, z);
    }
    // A decal that already has a region is left where it is.
    if (placed.GetRegion() != nullptr && GetRegion() == nullptr)
        placed.GetRegion()->AddEntity(this, placed, true, true);
}

void Decal::AddToScene(GraphicsScene& scene, Frustum const*)
{
    if ((scene.GetRenderFlags() & RENDER_FLAG_DECALS) != 0)
        scene.AddRenderable(this, GetRegion());
}

void Decal::GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface, bool) const
{
    // Infinity stands for a miss, so it is set before the early returns. Only a decal that is not
    // dynamic can be picked, and only in the editor, as a sphere around its origin.
    hit.distance = std::numeric_limits<float>::infinity();
    if (!IsEditorMode() || m_dynamic)
        return;
    Vec3 const toCenter = m_placement.GetOrigin().GetRegionPosition() - ray.origin;
    float const c = Dot(toCenter, ray.direction);
    float const s = Dot(toCenter, toCenter);
    // The centre lies behind the ray and the ray starts outside the sphere, so there is no hit. A
    // start inside the sphere hits at distance 0.
    if (c < 0.0f && s > kDecalPickRadiusSquared)
        return;
    float distance = 0.0f;
    if (s >= kDecalPickRadiusSquared) {
        // By Pythagoras, the squared distance from the centre to the ray, which holds only for a
        // direction of unit length. A centre 10 straight ahead gives c = 10, s = 100 and m = 0,
        // and a hit at 10 - 2.5 = 7.5.
        float const m = s - c * c;
        if (m > kDecalPickRadiusSquared)
            return;
        distance = c - std::sqrt(kDecalPickRadiusSquared - m);
    }
    hit.distance = distance;
    hit.surface = 0;
    hit.point = ray.origin + ray.direction * distance;
}

void Decal::LogInfo() const
{
    Log(LOG_NORMAL, "Decal:");
    Entity::LogInfo();
    Log(LOG_NORMAL, "   TextureFile: %s", m_textureFileName.c_str());
}

int Decal::GetNumRenderPasses(Name const& style, RenderGenerationId) const
{
    // A decal that was never loaded has no shader to draw with.
    if (!m_loaded || m_shader == nullptr)
        return 0;
    return style == RenderStyleNames::Get().stencilStyle ? 0 : 1;
}

ABBox const& Decal::GetRenderPassBoundingBox() const
{
    return m_regionBoundingBox;
}

int Decal::GetRenderPassSortOrder(int, Name const& style, unsigned, RenderGenerationId) const
{
    if (m_shader == nullptr)
        return 0;
    // Comes before the style lookup, which reads the shader's own data.
    m_shader->EnsureAvailable();
    unsigned const index = m_shader->FindStyleByName(style);
    if (index == GraphicsShader2::kNoStyle)
        return 0;
    // A decal with a limited life sorts 100 above a permanent one using the same shader and style.
    return m_shader->GetSortOrder(index) + (m_life > 0 ? 100 : 0);
}

GraphicsShader2 const* Decal::GetShader2(int, Name const&) const
{
    return m_shader;
}

Name const& Decal::GetShaderStyle(int, Name const& style, RenderGenerationId, GraphicsLight const*) const
{
    return style;
}

GraphicsTexture const* Decal::GetTexture(int, Name const&) const
{
    return m_texture;
}

void Decal::RenderPass(RenderablePass const& pass, Name const&, GraphicsCanvas& canvas,
                       GraphicsScene const& scene) const
{
    if (m_rebuild) {
        // Drawing runs on the main thread, which owns the mesh.
        Decal* self = const_cast<Decal*>(this);
        // Done before the checks below, so that the new buffers are used in this same draw.
        self->RebuildMesh();
        self->m_rebuild = false;
    }
    if (m_triangles.empty() || m_vertexBuffer == nullptr || m_indexBuffer == nullptr || m_shader == nullptr)
        return;
    RenderDevice* device = canvas.GetRenderDevice();
    if (device == nullptr)
        return;
    device->SetVertexBuffer(0, m_vertexBuffer, 0, kDecalVertexBytes);
    device->SetIndexBuffer(m_indexBuffer);
    device->SetVertexDeclaration(m_declaration);
    m_shader->Begin();

    DecalShaderNames const& names = DecalShaderNames::Get();
    // The vertices are already in region space, so the region's transform is enough; applying the
    // decal's own frame as well would move it twice.
    Mat4 const objectToWorld = Mat4::FromCoords(pass.regionToScene);
    m_shader->SetFloat4x4(names.objectToWorldMatrix, 0, objectToWorld);
    m_shader->SetFloat4x4(names.objectToScreenMatrix, 0, objectToWorld.FollowedBy(scene.GetWorldToScreenMatrix()));
    // The inverse transpose keeps normals at right angles to their surfaces even under uneven
    // scaling.
    m_shader->SetFloat4x4(names.normalMatrix, 0,
                          objectToWorld.FollowedBy(scene.GetWorldToCameraMatrix()).GetInverse().Transpose());
    if (m_texture != nullptr)
        m_shader->SetTexture(names.baseTexture, 0, m_texture->GetTexture());
    m_shader->SetFloat(names.opacity, 0, GetOpacity());
    // Runs from 1 down to 0 during the fade-in: a quarter of the way through it is 0.75. Without a
    // fade-in it is 0 from the start.
    float const directionalFade =
        m_fadeInTime > 0 ? 1.0f - std::clamp(static_cast<float>(m_age) / static_cast<float>(m_fadeInTime), 0.0f, 1.0f)
                         : 0.0f;
    m_shader->SetFloat(names.directionalFade, 0, directionalFade);
    m_shader->SetFloat(names.shadowBias, 0, 0.0f);
    if (m_bumpTexture != nullptr)
        m_shader->SetTexture(names.bumpTexture, 0, m_bumpTexture->GetTexture());
    // The object name labels the draw in the device's debug events.
    device->BeginPerfEvent(GetObjectName());
    m_shader->Render(GetObjectName(), device, RPT_TRIANGLE_LIST, 0, static_cast<int>(m_vertices.size()),
                     static_cast<int>(m_triangles.size()), 0, 0);
    device->EndPerfEvent();
    m_shader->End();
}

void Decal::DebugRender() const
{
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    if (debug == nullptr)
        return;
    Region* region = GetRegion();
    Color const line = m_dynamic ? Color(0.0f, 0.75f, 0.0f, 1.0f) : Color(0.75f, 0.0f, 0.75f, 1.0f);
    Color const fill(line.r, line.g, line.b, 0.25f);
    // Raises the outlines slightly so that they do not coincide with the filled triangles.
    Vec3 const lift(0.0f, 0.05f, 0.0f);
    for (GeometryBusAdvanced::Face const& face : m_triangles) {
        Vec3 const a = m_vertices[face.index[0]].position;
        Vec3 const b = m_vertices[face.index[1]].position;
        Vec3 const c = m_vertices[face.index[2]].position;
        debug->RenderTri(region, a, b, c, fill, nullptr);
        debug->RenderLine(region, a + lift, b + lift, line, nullptr);
        debug->RenderLine(region, b + lift, c + lift, line, nullptr);
        debug->RenderLine(region, c + lift, a + lift, line, nullptr);
    }
    Vec3 const origin = m_placement.GetOrigin().GetRegionPosition();
    for (Vec3 const& axis : {m_averageNormal, m_tangent, m_binormal})
        debug->RenderLine(region, origin, origin + axis * 2.0f, line, nullptr);
}

} // namespace GAME
