/*
 * Holds a loaded mesh: GPU buffers, materials, bones, hit boxes, collision mesh and attachment
 * data, and hands them out to rendering and game code. Initialize passes the file's bytes to a
 * MeshFileReader, which fills this object, while Destroy returns it to an empty state and gives
 * back what it holds. Many getters call EnsureAvailable before they read, but some, such as those
 * for attach points and creation data, report only what is there at the moment. Shaders and
 * textures belong to the engine's managers and are released through them, and buffers through the
 * render device.
 */
#include "scene/GraphicsMesh.h"

#include "core/Log.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsResourceManager.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderVertexDeclaration.h"
#include "physics/PhysicsMeshBase.h"
#include "physics/PhysicsMeshCache.h"
#include "resources/ResourceLoader.h"
#include "scene/MeshFileReader.h"

#include <cstring>

namespace GAME {

// The engine is looked up once, here, and may be null; the manager getters then return null and
// GetDevice takes its other route.
GraphicsMesh::GraphicsMesh(BaseResourceManager* manager, std::string const& fileName)
    : Resource(manager, fileName, RESOURCE_TYPE_MESH), m_graphicsEngine(CurrentGraphicsEngine())
{}

GraphicsMesh::~GraphicsMesh()
{
    Destroy();
}

RenderDevice* GraphicsMesh::GetDevice() const
{
    if (m_graphicsEngine)
        return m_graphicsEngine->GetRenderDevice();
    // A mesh manager made without a graphics engine still knows its device.
    auto const* manager = dynamic_cast<GraphicsResourceManager const*>(GetResourceManager());
    return manager && manager->GetRegistry() ? manager->GetRegistry()->device : nullptr;
}

BaseResourceManager* GraphicsMesh::GetShaderManager() const
{
    return m_graphicsEngine ? m_graphicsEngine->GetShaderManager() : nullptr;
}

BaseResourceManager* GraphicsMesh::GetTextureManager() const
{
    return m_graphicsEngine ? m_graphicsEngine->GetTextureManager() : nullptr;
}

// A lost device returns INIT_FAILED before anything is changed. Null or empty input counts as
// INIT_NOT_INITIALIZED, as does that answer from the reader, and wipes whatever the mesh held.
// Other results are passed on with the contents as the reader left them.
Resource::InitResult GraphicsMesh::Initialize(std::string const& fileName, void const* bytes, int length)
{
    RenderDevice* device = GetDevice();
    if (device && device->DeviceLost())
        return INIT_FAILED;
    // A reload starts from the same defaults as the first load.
    m_bounds = ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1));
    MeshFileReader reader(*this, fileName, device);
    InitResult const result =
        bytes && length > 0 ? reader.Read(static_cast<uint8_t const*>(bytes), size_t(length)) : INIT_NOT_INITIALIZED;
    // The reader writes straight into this object, so a load that ends here may have filled part
    // of it; Destroy clears that away.
    if (result == INIT_NOT_INITIALIZED)
        Destroy();
    return result;
}

// Destroy comes first because it resets the bounds to an empty ABBox; the default bounds set
// afterwards are what the mesh keeps.
void GraphicsMesh::InitializeDefault()
{
    Destroy();
    m_sections.clear();
    m_bounds = ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1));
}

// Gives back one reference per shader slot of each material and one per entry of m_textures.
// Textures that material parameters point to are not unloaded through the parameters, so
// m_textures is the list that has to account for them. Without a manager the lists are simply
// emptied.
void GraphicsMesh::ReleaseMaterials()
{
    BaseResourceManager* shaders = GetShaderManager();
    if (shaders) {
        for (Material const& material : m_materials) {
            shaders->UnloadResource(material.shader);
            shaders->UnloadResource(material.transparentShader);
        }
    }
    m_materials.clear();
    BaseResourceManager* textures = GetTextureManager();
    if (textures) {
        for (GraphicsTexture const* texture : m_textures)
            textures->UnloadResource(texture);
    }
    m_textures.clear();
}

// Puts every resource pointer back to null after releasing it, so it can run again on an empty
// mesh, as happens when the destructor follows a failed Initialize.
void GraphicsMesh::Destroy()
{
    ReleaseMaterials();
    RenderDevice* device = GetDevice();
    // Buffers can only be destroyed through the device; without one this step is passed over and
    // the pointers are reset below.
    if (device) {
        if (m_renderInfo.vertexBuffer)
            device->DestroyVertexBuffer(m_renderInfo.vertexBuffer);
        if (m_renderInfo.vertexDeclaration)
            device->DestroyVertexDeclaration(m_renderInfo.vertexDeclaration);
        // The three index buffers are walked by address, which lets one test and one call serve
        // the main, blended and paintable faces.
        for (RenderIndexBuffer** buffer :
             {&m_renderInfo.indexBuffer, &m_blendedFaces.buffer, &m_paintableFaces.buffer}) {
            if (*buffer)
                device->DestroyIndexBuffer(*buffer);
        }
    }
    // This has to follow the destruction above, because these structures hold the only pointers to
    // the buffers that this method uses.
    m_renderInfo = MeshRenderInfo();
    m_blendedFaces = FaceList();
    m_paintableFaces = FaceList();
    m_sections.clear();
    m_hitBoxes.clear();
    m_bones.clear();
    m_boneWalkOrder.clear();
    m_posingSteps.clear();
    m_boneTable.Clear();
    m_rootMotionBone = Name::noName;
    if (m_physicsMesh) {
        // The cache keeps the collision mesh for the next load of the file.
        PhysicsMeshCache::Get()->MarkReleased(GetFileNameString());
        // The reference is dropped after the cache has been told, so the collision mesh is still
        // held by this object during that call.
        m_physicsMesh->DecRefCount();
        m_physicsMesh = nullptr;
    }
    m_contours.clear();
    m_portals.clear();
    m_bounds = ABBox();
    m_mifData = MIFData();
    m_hasLocalCopies = false;
    m_localVertices = {};
    m_localFaces = {};
    m_hasVertexColors = false;
}

// Asks for the shaders and textures ahead of use. One that is already loaded passes the request on
// to its own dependents; one that isn't is queued at high priority, provided it has a loader. Null
// entries are skipped.
void GraphicsMesh::PreLoadDependentResources()
{
    auto preload = [](Resource const* resource) {
        if (!resource)
            return;
        if (resource->GetLoadedState() == LOAD_STATE_LOADED) {
            const_cast<Resource*>(resource)->PreLoadDependentResources();
            return;
        }
        if (ResourceLoader* loader = resource->GetResourceLoader())
            loader->EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, true, false);
    };
    for (GraphicsTexture const* texture : m_textures)
        preload(texture);
    for (Material const& material : m_materials) {
        preload(material.shader);
        preload(material.transparentShader);
    }
}

// The mesh is ready once it is loaded and its shaders and textures are too. Transparent shaders
// are asked, and so stamped as used, only when the caller includes them.
bool GraphicsMesh::GetIsReadyToUse(bool includeTransparentVariants) const
{
    if (GetLoadedState() != LOAD_STATE_LOADED)
        return false;
    MarkAsUsed();
    // Everything is looked at, so that everything is stamped as used.
    bool ready = true;
    for (Material const& material : m_materials) {
        // The call stands to the left of && on purpose: with ready first, one false result would
        // short-circuit the calls for all later resources.
        if (material.shader)
            ready = material.shader->GetIsReadyToUse() && ready;
        if (includeTransparentVariants && material.transparentShader)
            ready = material.transparentShader->GetIsReadyToUse() && ready;
    }
    for (GraphicsTexture const* texture : m_textures)
        ready = texture->GetIsReadyToUse() && ready;
    return ready;
}

// Copies one material's parameters into the shader. A null shader or an index past the materials
// does nothing.
void GraphicsMesh::SetShaderParameters(GraphicsShader2 const* shader, uint32_t m) const
{
    if (!shader || m >= m_materials.size())
        return;
    for (Parameter const& parameter : m_materials[m].parameters) {
        // The type decides how many of these floats are read: one for PARAMETER_FLOAT, up to four
        // for PARAMETER_FLOAT4.
        float const* f = parameter.floats.data();
        switch (parameter.type) {
        case PARAMETER_TEXTURE:
            // A parameter without a texture sets nothing, so the shader keeps what it had under
            // that name.
            if (parameter.texture)
                shader->SetTexture(parameter.name, 0, parameter.texture->GetTexture());
            break;
        case PARAMETER_FLOAT2:
            shader->SetFloat2(parameter.name, 0, f[0], f[1]);
            break;
        case PARAMETER_FLOAT3:
            shader->SetFloat3(parameter.name, 0, f[0], f[1], f[2]);
            break;
        case PARAMETER_FLOAT:
            shader->SetFloat(parameter.name, 0, f[0]);
            break;
        case PARAMETER_FLOAT4:
            shader->SetFloat4(parameter.name, 0, f[0], f[1], f[2], f[3]);
            break;
        // Parameters of other types are passed over silently.
        default:
            break;
        }
    }
}

// True when the file name of each material's shader contains the text, compared with case: "water"
// matches "shaders/water.ssh" but not "shaders/Water.ssh". Materials without a shader are ignored,
// so a mesh with no materials at all also gives true.
bool GraphicsMesh::UsesShaderOfType(char const* text) const
{
    for (Material const& material : m_materials) {
        if (material.shader && !std::strstr(material.shader->GetFileName(), text))
            return false;
    }
    return true;
}

// Draws a subset of the mesh's triangles: the list brings its own index buffer but indexes the
// mesh's shared vertex buffer. All conditions are tested before the device is touched, so a list
// that can't be drawn leaves its state alone.
void GraphicsMesh::RenderFaceList(FaceList const& list, RenderDevice* device, GraphicsShader2 const* shader) const
{
    MeshRenderInfo const& info = m_renderInfo;
    if (!device || !shader || !info.vertexBuffer || !info.vertexDeclaration || !list.buffer || list.count == 0)
        return;
    device->SetIndexBuffer(list.buffer);
    device->SetVertexBuffer(0, info.vertexBuffer, 0, info.vertexDeclaration->GetStride());
    device->SetVertexDeclaration(info.vertexDeclaration);
    // The vertex range passed is the whole buffer, since a face list may refer to vertices
    // anywhere in it.
    shader->Render(GetFileName(), device, RPT_TRIANGLE_LIST, 0, int(info.numVertices), int(list.count), 0, 0);
}

void GraphicsMesh::RenderBlendedFaces(RenderDevice* device, GraphicsShader2 const* shader) const
{
    RenderFaceList(m_blendedFaces, device, shader);
}

void GraphicsMesh::RenderPaintableFaces(RenderDevice* device, GraphicsShader2 const* shader) const
{
    RenderFaceList(m_paintableFaces, device, shader);
}

// Carries over only the half extents; centre and orientation stay as OBBox constructs them, so the
// offset of m_bounds has to be applied by the caller if it matters. It does not call
// EnsureAvailable.
OBBox GraphicsMesh::GetOBBox() const
{
    OBBox box;
    box.half = m_bounds.half;
    return box;
}

// Counts the main vertex and index buffers; the separate blended and paintable index buffers are
// not part of the figure.
unsigned GraphicsMesh::GetVideoMemoryUsage() const
{
    unsigned bytes = 0;
    if (m_renderInfo.vertexBuffer)
        bytes += m_renderInfo.vertexBuffer->GetVideoMemoryUsage();
    if (m_renderInfo.indexBuffer)
        bytes += m_renderInfo.indexBuffer->GetVideoMemoryUsage();
    return bytes;
}

// An estimate of heap use plus the object itself. Vectors count by capacity rather than size,
// because reserved room is occupied too, and nested vectors and strings are added element by
// element on top of their containers. A new container member needs its own line here to be
// included.
unsigned GraphicsMesh::GetSystemMemoryUsage() const
{
    size_t bytes = sizeof(*this) + GetFileNameString().size();
    bytes += m_renderInfo.faceSets.capacity() * sizeof(FaceSet);
    for (FaceSet const& set : m_renderInfo.faceSets)
        bytes += set.bonePalette.capacity() * sizeof(int32_t);
    bytes += m_sections.capacity() * sizeof(Name) + m_hitBoxes.capacity() * sizeof(HitBox);
    bytes += m_bones.capacity() * sizeof(Bone) + m_boneWalkOrder.capacity() * sizeof(int32_t);
    bytes += m_posingSteps.capacity() * sizeof(PosingStep);
    for (Bone const& bone : m_bones)
        bytes += bone.nameText.capacity();
    bytes += m_materials.capacity() * sizeof(Material) + m_textures.capacity() * sizeof(GraphicsTexture const*);
    for (Material const& material : m_materials)
        bytes += material.parameters.capacity() * sizeof(Parameter);
    bytes += m_mifData.rigidBodies.capacity() * sizeof(RigidBodyDescription);
    for (RigidBodyDescription const& body : m_mifData.rigidBodies)
        bytes += body.fusedBones.capacity() * sizeof(FusedBone);
    bytes += m_mifData.joints.capacity() * sizeof(JointDescription);
    // A table that holds anything is charged for all its slots: one bone costs kSlotCount pairs of
    // name and index, the same as a full table.
    if (!m_boneTable.IsEmpty())
        bytes += NameTable<int32_t>::kSlotCount * (sizeof(Name) + sizeof(int32_t));
    if (!m_mifData.attachPoints.IsEmpty())
        bytes += NameTable<AttachPoint>::kSlotCount * (sizeof(Name) + sizeof(AttachPoint));
    for (auto const* list : {&m_mifData.attachNames, &m_mifData.entityFiles, &m_mifData.skeletonEmitterBones}) {
        bytes += list->capacity() * sizeof(std::string);
        for (std::string const& text : *list)
            bytes += text.capacity();
    }
    bytes += m_mifData.description.capacity();
    for (Contour const& contour : m_contours)
        bytes += sizeof(Contour) + contour.points.capacity() * sizeof(ContourPoint);
    for (Portal const& portal : m_portals)
        bytes += sizeof(Portal) + portal.entries.capacity() * sizeof(portal.entries[0]);
    // The collision mesh counts in full here, although the physics mesh cache knows it as well.
    if (m_physicsMesh)
        bytes += m_physicsMesh->GetAllocatedSize();
    if (m_hasLocalCopies)
        bytes += m_localVertices.size() * sizeof(LocalVertex) + m_localFaces.size() * sizeof(LocalFace);
    return static_cast<unsigned>(bytes);
}

// Prints the present state without calling EnsureAvailable, so logging a mesh does not ask for it
// to be loaded.
void GraphicsMesh::LogInfo() const
{
    Resource::LogInfo();
    MeshRenderInfo const& info = m_renderInfo;
    Log(LOG_NORMAL, "   numVerts: %u", info.numVertices);
    Log(LOG_NORMAL, "   numFaces: %u", info.numFaces);
    Log(LOG_NORMAL, "   numFaceSets: %u", info.numFaceSets);
    Log(LOG_NORMAL, "   numBlendedFaces: %u", m_blendedFaces.count);
    Log(LOG_NORMAL, "   bounds origin: (%f, %f, %f)", m_bounds.center.x, m_bounds.center.y, m_bounds.center.z);
    Log(LOG_NORMAL, "   bounds extents: (%f, %f, %f)", m_bounds.half.x, m_bounds.half.y, m_bounds.half.z);
    Log(LOG_NORMAL, "   vertexBuffer: %p", static_cast<void*>(info.vertexBuffer));
    Log(LOG_NORMAL, "   indexBuffer: %p", static_cast<void*>(info.indexBuffer));
    Log(LOG_NORMAL, "   physicsMesh: %p", static_cast<void*>(m_physicsMesh));
}

// Counts and elements.

uint32_t GraphicsMesh::GetNumVertices() const
{
    // The load state has to be settled before the field is read, or the count could be that of an
    // empty mesh. The getters below that start this way follow the same rule.
    EnsureAvailable();
    return m_renderInfo.numVertices;
}

uint32_t GraphicsMesh::GetNumFaces() const
{
    EnsureAvailable();
    return m_renderInfo.numFaces;
}

uint32_t GraphicsMesh::GetNumFaceSets() const
{
    EnsureAvailable();
    return m_renderInfo.numFaceSets;
}

GraphicsMesh::FaceSet const& GraphicsMesh::GetFaceSet(uint32_t i) const
{
    EnsureAvailable();
    // The index is not checked: callers keep i below GetNumFaceSets. The reference lasts until the
    // mesh is destroyed or loaded again. The other indexed getters that return references work
    // alike.
    return m_renderInfo.faceSets[i];
}

uint32_t GraphicsMesh::GetNumMaterials() const
{
    EnsureAvailable();
    return static_cast<uint32_t>(m_materials.size());
}

GraphicsMesh::Material const& GraphicsMesh::GetMaterial(uint32_t i) const
{
    EnsureAvailable();
    return m_materials[i];
}

uint32_t GraphicsMesh::GetNumBones() const
{
    EnsureAvailable();
    return static_cast<uint32_t>(m_bones.size());
}

GraphicsMesh::Bone const& GraphicsMesh::GetBone(uint32_t i) const
{
    EnsureAvailable();
    return m_bones[i];
}

uint32_t GraphicsMesh::GetNumHitBoxes() const
{
    EnsureAvailable();
    return static_cast<uint32_t>(m_hitBoxes.size());
}

GraphicsMesh::HitBox const& GraphicsMesh::GetHitBox(uint32_t i) const
{
    EnsureAvailable();
    return m_hitBoxes[i];
}

uint32_t GraphicsMesh::GetNumSections() const
{
    EnsureAvailable();
    return static_cast<uint32_t>(m_sections.size());
}

Name GraphicsMesh::GetSection(uint32_t i) const
{
    EnsureAvailable();
    return m_sections[i];
}

uint32_t GraphicsMesh::GetNumContours() const
{
    EnsureAvailable();
    return static_cast<uint32_t>(m_contours.size());
}

GraphicsMesh::Contour const& GraphicsMesh::GetContour(uint32_t i) const
{
    EnsureAvailable();
    return m_contours[i];
}

uint32_t GraphicsMesh::GetNumPortals() const
{
    EnsureAvailable();
    return static_cast<uint32_t>(m_portals.size());
}

GraphicsMesh::Portal const& GraphicsMesh::GetPortal(uint32_t i) const
{
    EnsureAvailable();
    return m_portals[i];
}

uint32_t GraphicsMesh::GetNumRigidBodyDescriptions() const
{
    EnsureAvailable();
    return static_cast<uint32_t>(m_mifData.rigidBodies.size());
}

RigidBodyDescription const& GraphicsMesh::GetRigidBodyDescription(uint32_t i) const
{
    EnsureAvailable();
    return m_mifData.rigidBodies[i];
}

uint32_t GraphicsMesh::GetNumJointDescriptions() const
{
    EnsureAvailable();
    return static_cast<uint32_t>(m_mifData.joints.size());
}

JointDescription const& GraphicsMesh::GetJointDescription(uint32_t i) const
{
    EnsureAvailable();
    return m_mifData.joints[i];
}

bool GraphicsMesh::HasRigidBodyData() const
{
    EnsureAvailable();
    return !m_mifData.rigidBodies.empty();
}

ABBox const& GraphicsMesh::GetBoundingBox() const
{
    EnsureAvailable();
    return m_bounds;
}

RenderVertexBuffer* GraphicsMesh::GetVertexBuffer() const
{
    EnsureAvailable();
    // The pointer is lent, not given: Destroy frees the buffer, so it must not be kept across a
    // reload.
    return m_renderInfo.vertexBuffer;
}

RenderVertexDeclaration* GraphicsMesh::GetVertexDeclaration() const
{
    EnsureAvailable();
    return m_renderInfo.vertexDeclaration;
}

RenderIndexBuffer* GraphicsMesh::GetIndexBuffer() const
{
    EnsureAvailable();
    return m_renderInfo.indexBuffer;
}

GraphicsMesh::MeshRenderInfo const& GraphicsMesh::GetMeshRenderInfo() const
{
    EnsureAvailable();
    return m_renderInfo;
}

PhysicsMeshBase* GraphicsMesh::GetPhysicsMesh() const
{
    EnsureAvailable();
    // No reference is added for the caller. Code that holds the collision mesh longer than this
    // object does needs a reference of its own.
    return m_physicsMesh;
}

Name GraphicsMesh::GetRootMotionBone() const
{
    EnsureAvailable();
    return m_rootMotionBone;
}

// Reads without EnsureAvailable, so a mesh that has not been loaded reports none.
uint32_t GraphicsMesh::GetNumSkeletonEmitterBones() const
{
    return static_cast<uint32_t>(m_mifData.skeletonEmitterBones.size());
}

// Returns a copy, which stays valid after the mesh is destroyed; the index must be below
// GetNumSkeletonEmitterBones.
std::string GraphicsMesh::GetSkeletonEmitterBone(uint32_t i) const
{
    return m_mifData.skeletonEmitterBones[i];
}

// Counts the attach names, while GetCreationData also needs an entity file at the same index and
// can therefore refuse an index below this count.
uint32_t GraphicsMesh::GetNumCreationData() const
{
    return static_cast<uint32_t>(m_mifData.attachNames.size());
}

// Entry i is split over two parallel lists and exists only if both reach that far. With 3 files
// and 2 names, index 2 gives false. On false the output strings are left untouched.
bool GraphicsMesh::GetCreationData(uint32_t i, std::string& entityFile, std::string& attachName) const
{
    if (i >= m_mifData.entityFiles.size() || i >= m_mifData.attachNames.size())
        return false;
    entityFile = m_mifData.entityFiles[i];
    attachName = m_mifData.attachNames[i];
    return true;
}

// Never null, so a result does not prove that data was loaded. With ensure false the caller sees
// whatever is present, possibly the empty defaults. The address stays the same across reloads, but
// the contents are replaced.
GraphicsMesh::MIFData const* GraphicsMesh::GetMIFData(bool ensure) const
{
    if (ensure)
        EnsureAvailable();
    return &m_mifData;
}

// The result points into the table, so it must not outlive a Destroy or reload of this mesh.
AttachPoint const* GraphicsMesh::GetAttachPoint(Name name) const
{
    return m_mifData.attachPoints.Find(name);
}

// Appends to the caller's list without clearing it, so names gathered from several meshes can pile
// up in one vector.
void GraphicsMesh::GetAllAttachedPoints(std::vector<Name>& names) const
{
    m_mifData.attachPoints.ForEach([&names](Name name, AttachPoint const&) { names.push_back(name); });
}

// Turns the -1 of GetHitBoxIndex into null; the pointer refers to an element of m_hitBoxes and
// ends with it.
GraphicsMesh::HitBox const* GraphicsMesh::GetHitBox(Name name) const
{
    int const index = GetHitBoxIndex(name);
    return index >= 0 ? &m_hitBoxes[index] : nullptr;
}

// A linear search in stored order, so of two boxes with the same name the first is found. Neither
// lookup calls EnsureAvailable, and an empty mesh gives -1.
int GraphicsMesh::GetHitBoxIndex(Name name) const
{
    for (size_t i = 0; i < m_hitBoxes.size(); ++i) {
        if (m_hitBoxes[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace GAME
