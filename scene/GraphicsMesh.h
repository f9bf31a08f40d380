#pragma once

#include "core/ABBox.h"
#include "core/Coords.h"
#include "core/Name.h"
#include "core/OBBox.h"
#include "core/Vec3.h"
#include "physics/JointDescription.h"
#include "physics/RigidBodyDescription.h"
#include "resources/Resource.h"
#include "scene/GeometryBus.h"
#include "scene/NameTable.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class BaseResourceManager;
class GraphicsEngine;
class GraphicsShader2;
class GraphicsTexture;
class MeshFileReader;
class PhysicsMeshBase;
class RenderDevice;
class RenderIndexBuffer;
class RenderVertexBuffer;
class RenderVertexDeclaration;
class WorldCoords;
class SkeletalPose;
struct Ray;

// A point of a mesh that effects and attached entities hang on: a frame in
// the space of its parent bone (unit axes).
struct AttachPoint
{
    Name name = Name::noName;
    Name parent = Name::noName;
    Coords coords;
    std::string nameText;
    std::string parentText;
};

// The shared, read-only model behind every placed mesh, loaded from a mesh
// file by the graphics engine's mesh manager: device buffers, materials with
// their shaders and textures, the skeleton with its bind frames, hit boxes,
// attach points, rag-doll bodies and joints, contours, portals, sections and
// an optional collision mesh. It answers where a bone, an attach point or a
// hit box is in a given pose, and which skinning matrices to draw with.
//
// Filled on the resource loader's thread (or the calling thread for an
// immediate load) and read on any thread only once loaded; it has no lock of
// its own.
class GraphicsMesh : public Resource
{
public:
    struct FaceSet
    {
        uint32_t materialIndex = 0;
        uint32_t firstFace = 0;
        uint32_t faceCount = 0;
        // The bone-index bytes of the face set's vertices index this list.
        std::vector<int32_t> bonePalette;
        Vec3 firstVector;
        Vec3 secondVector;
        // Mesh instances fade each section separately.
        uint32_t sectionIndex = 0;
    };

    struct MeshRenderInfo
    {
        uint32_t numFaces = 0;
        uint32_t numVertices = 0;
        uint32_t numBones = 0;
        RenderVertexBuffer* vertexBuffer = nullptr;
        RenderVertexDeclaration* vertexDeclaration = nullptr;
        RenderIndexBuffer* indexBuffer = nullptr;
        std::vector<FaceSet> faceSets;
        uint32_t numFaceSets = 0;
    };

    // Material parameter type codes as the file stores them.
    enum ParameterType : uint32_t
    {
        PARAMETER_INT = 0,
        PARAMETER_BOOL = 1,
        PARAMETER_STRING = 2,
        PARAMETER_FLOAT4X3 = 3,
        PARAMETER_FLOAT4X4 = 4,
        PARAMETER_TEXTURE = 7,
        PARAMETER_FLOAT2 = 8,
        PARAMETER_FLOAT3 = 9,
        PARAMETER_FLOAT = 10,
        PARAMETER_FLOAT4 = 11,
    };

    struct Parameter
    {
        Name name;
        uint32_t type = 0;
        // Types 3, 4 and 8 to 11.
        std::array<float, 16> floats{};
        // Types 0 and 1.
        int32_t integer = 0;
        // Type 7; null for an empty file name.
        GraphicsTexture const* texture = nullptr;
    };

    struct Material
    {
        GraphicsShader2 const* shader = nullptr;
        // The variant drawn while a section or the instance is faded: its own
        // shader when the file exists, else a second reference of `shader`.
        GraphicsShader2 const* transparentShader = nullptr;
        std::vector<Parameter> parameters;
    };

    struct Bone
    {
        Name name;
        std::string nameText;
        // Relative to the parent bone.
        Coords local;
        // In object space, computed at load.
        Coords bind;
        int32_t parent = -1;
        int32_t numChildren = 0;
        int32_t firstChild = 0;
        // 0 without children, else one more than the highest child.
        int32_t height = 0;
    };

    struct HitBox
    {
        Vec3 half;
        Coords frame;
        Name name;
        // Negative when the box is bound to a bone by its name.
        int32_t boneIndex = -1;
    };

    struct ContourPoint
    {
        Vec3 position;
        Vec3 normal;
        // In the contour's plane, perpendicular to the loop, computed at load.
        Vec3 perpendicular;
    };

    struct Contour
    {
        std::vector<ContourPoint> points;
    };

    struct Portal
    {
        std::vector<std::array<Vec3, 3>> entries;
    };

    // The records of the mesh file's text block, and its description text.
    struct MIFData
    {
        NameTable<AttachPoint> attachPoints;
        // The creation data: entity file n hangs on attach name n.
        std::vector<std::string> attachNames;
        std::vector<std::string> entityFiles;
        std::vector<RigidBodyDescription> rigidBodies;
        std::vector<JointDescription> joints;
        std::vector<std::string> skeletonEmitterBones;
        std::string description;
    };

    // The first 32 bytes of a vertex as the processor copy keeps them.
    struct LocalVertex
    {
        Vec3 position;
        float carried[2] = {0, 0};
        Vec3 normal;
    };
    struct LocalFace
    {
        uint16_t index[3] = {0, 0, 0};
    };

    GraphicsMesh(BaseResourceManager* manager, std::string const& fileName);
    ~GraphicsMesh() override;

    void PreLoadDependentResources() override;
    InitResult Initialize(std::string const& fileName, void const* bytes, int length) override;
    void InitializeDefault() override;
    void Destroy() override;
    void LogInfo() const override;
    unsigned GetSystemMemoryUsage() const override;
    unsigned GetVideoMemoryUsage() const override;

    // The bounding box's half extents with identity axes around the object
    // origin; the box's own centre is not applied.
    virtual OBBox GetOBBox() const;
    // Geometry of a placed static mesh (GraphicsMeshGeometry.cpp). The
    // placement is the frame relative to its own region; the box is taken in
    // that region too.
    virtual void GeometryBusStop(Coords const& placement, Vec3 const& scale, ABBox const& box,
                                 std::vector<GeometryBusAdvanced::Vertex>& vertices,
                                 std::vector<GeometryBusAdvanced::Face>& faces, float minUpComponent) const;
    virtual void GeometryBusStop(Coords const& placement, Vec3 const& scale, ABBox const& box,
                                 std::vector<GeometryBus::SimpleFace>& faces) const;
    // The same for a placement in a region: its frame relative to that
    // region, in which the box is given too.
    void GeometryBusStop(WorldCoords const& placement, Vec3 const& scale, ABBox const& box,
                         std::vector<GeometryBusAdvanced::Vertex>& vertices,
                         std::vector<GeometryBusAdvanced::Face>& faces, float minUpComponent) const;
    void GeometryBusStop(WorldCoords const& placement, Vec3 const& scale, ABBox const& box,
                         std::vector<GeometryBus::SimpleFace>& faces) const;
    virtual void GetFaces(std::vector<LocalFace>& faces) const;
    virtual void GetVerts(std::vector<LocalVertex>& vertices) const;
    // The normal of the nearest front-facing triangle under the ray, (0, 1, 0)
    // when there is none.
    virtual void GetNormal(Ray const& ray, Vec3 const& scale, Vec3& normal) const;

    // Counts and elements; each makes the mesh available first. Indexes are
    // not checked against the counts.
    uint32_t GetNumVertices() const;
    uint32_t GetNumFaces() const;
    uint32_t GetNumFaceSets() const;
    FaceSet const& GetFaceSet(uint32_t i) const;
    uint32_t GetNumMaterials() const;
    Material const& GetMaterial(uint32_t i) const;
    uint32_t GetNumBones() const;
    Bone const& GetBone(uint32_t i) const;
    uint32_t GetNumHitBoxes() const;
    HitBox const& GetHitBox(uint32_t i) const;
    uint32_t GetNumSections() const;
    Name GetSection(uint32_t i) const;
    uint32_t GetNumContours() const;
    Contour const& GetContour(uint32_t i) const;
    uint32_t GetNumPortals() const;
    Portal const& GetPortal(uint32_t i) const;
    uint32_t GetNumRigidBodyDescriptions() const;
    RigidBodyDescription const& GetRigidBodyDescription(uint32_t i) const;
    uint32_t GetNumJointDescriptions() const;
    JointDescription const& GetJointDescription(uint32_t i) const;
    bool HasRigidBodyData() const;
    ABBox const& GetBoundingBox() const;
    RenderVertexBuffer* GetVertexBuffer() const;
    RenderVertexDeclaration* GetVertexDeclaration() const;
    RenderIndexBuffer* GetIndexBuffer() const;
    MeshRenderInfo const& GetMeshRenderInfo() const;
    PhysicsMeshBase* GetPhysicsMesh() const;
    Name GetRootMotionBone() const;

    // What the mesh currently holds, without making it available.
    uint32_t GetNumSkeletonEmitterBones() const;
    std::string GetSkeletonEmitterBone(uint32_t i) const;
    uint32_t GetNumCreationData() const;
    // False when i is not below both list sizes.
    bool GetCreationData(uint32_t i, std::string& entityFile, std::string& attachName) const;
    bool HasVertexColors() const { return m_hasVertexColors; }
    // Makes the mesh available first only when asked.
    MIFData const* GetMIFData(bool ensure) const;

    // -1 when absent.
    int GetBoneIndex(Name bone) const;
    // Null when absent; does not make the mesh available.
    AttachPoint const* GetAttachPoint(Name name) const;
    // Appends every attach point's name in table order.
    void GetAllAttachedPoints(std::vector<Name>& names) const;
    HitBox const* GetHitBox(Name name) const;
    int GetHitBoxIndex(Name name) const;

    // Skeleton in a pose (GraphicsMeshSkeleton.cpp). `out` has room for
    // GetNumBones() frames: the skinning matrix of every bone.
    void GetAbsCoords(SkeletalPose const& pose, Coords* out) const;
    // The same for a mesh whose roots follow the bones of the same name in a
    // parent mesh.
    void GetAbsCoords(SkeletalPose const& pose, Coords* out, GraphicsMesh const* parentMesh,
                      SkeletalPose const& parentPose) const;
    // Either of the above for a caller that poses the same pose frame after
    // frame: `poseHints` has room for GetNumBones() SkeletalPose hints, kept
    // by the caller (see SkeletalPose::GetBoneCoords). A null parent mesh
    // gives the first form.
    void GetAbsCoords(SkeletalPose const& pose, Coords* out, uint32_t* poseHints, GraphicsMesh const* parentMesh,
                      SkeletalPose const* parentPose) const;
    // A bone's animated frame in object space; identity for a bone the mesh
    // does not have.
    Coords GetAbsCoords(SkeletalPose const& pose, int boneIndex) const;
    Coords GetAbsCoords(SkeletalPose const& pose, Name bone) const;
    // An attach point's frame in object space; identity when absent.
    void GetAttachedCoords(SkeletalPose const& pose, Name name, Coords& out) const;
    // Hit box i posed by the skeleton.
    HitBox GetHitBox(uint32_t i, SkeletalPose const& pose) const;

    // Sets material m's parameters on the shader (textures and floats).
    void SetShaderParameters(GraphicsShader2 const* shader, uint32_t m) const;
    // True when the file name of every material shader that is set contains
    // the text; does not make the mesh available.
    bool UsesShaderOfType(char const* text) const;
    void RenderBlendedFaces(RenderDevice* device, GraphicsShader2 const* shader) const;
    void RenderPaintableFaces(RenderDevice* device, GraphicsShader2 const* shader) const;
    // Whether the mesh and what it depends on are loaded; stamps them used.
    bool GetIsReadyToUse(bool includeTransparentVariants) const;

    // The bone limit of a face set's palette under the render generation.
    static uint32_t GetBonePaletteLimit(int generation);

private:
    friend class MeshFileReader;

    struct FaceList
    {
        uint32_t count = 0;
        RenderIndexBuffer* buffer = nullptr;
    };

    RenderDevice* GetDevice() const;
    BaseResourceManager* GetShaderManager() const;
    BaseResourceManager* GetTextureManager() const;
    // The skeleton after a bones chunk: table, parents, heights, bind frames.
    void BuildSkeleton();
    // Bones in an order that visits every parent before its children, each
    // once, starting from the roots; bones no root reaches are left out.
    std::vector<int32_t> GetBoneWalkOrder() const;
    // Posing of one bone: the pose frame carried into its local frame.
    Coords GetAnimatedLocal(SkeletalPose const& pose, uint32_t bone) const;
    void ComputeSkinning(SkeletalPose const& pose, Coords* out, uint32_t* poseHints, GraphicsMesh const* parentMesh,
                         SkeletalPose const* parentPose) const;
    // After the last chunk (GraphicsMeshPalette.cpp).
    void ReduceBonePalettes(uint32_t stride, int boneIndexOffset, int boneWeightOffset);
    void RenderFaceList(FaceList const& list, RenderDevice* device, GraphicsShader2 const* shader) const;
    void ReleaseMaterials();

    GraphicsEngine* m_graphicsEngine = nullptr;
    MeshRenderInfo m_renderInfo;
    std::vector<Name> m_sections;
    std::vector<HitBox> m_hitBoxes;
    std::vector<Bone> m_bones;
    NameTable<int32_t> m_boneTable;
    std::vector<int32_t> m_boneWalkOrder;
    // What posing reads of each bone, in walk order and side by side (the
    // bones themselves are large and posing is run for every instance).
    struct PosingStep
    {
        // The local frame's rows X, Y, Z and origin, each padded with a 0 to
        // four lanes: the form the composition loads.
        alignas(16) float local[4][4];
        // The bind frame's inverse.
        Coords inverseBind;
        Name name;
        int32_t bone;
        int32_t parent;
    };
    std::vector<PosingStep> m_posingSteps;
    Name m_rootMotionBone = Name::noName;
    ABBox m_bounds{Vec3(0, 0, 0), Vec3(1, 1, 1)};
    std::vector<Material> m_materials;
    std::vector<GraphicsTexture const*> m_textures;
    PhysicsMeshBase* m_physicsMesh = nullptr;
    std::vector<Contour> m_contours;
    std::vector<Portal> m_portals;
    MIFData m_mifData;
    FaceList m_blendedFaces;
    FaceList m_paintableFaces;
    bool m_hasLocalCopies = false;
    std::vector<LocalVertex> m_localVertices;
    std::vector<LocalFace> m_localFaces;
    bool m_hasVertexColors = false;
};

} // namespace GAME
