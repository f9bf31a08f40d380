// The materials chunk of a mesh file: shader names adjusted to the mesh's
// skeleton and vertex colours, the shaders and their transparent variants
// loaded, and the parameters kept that the shaders can use.

#include "core/Log.h"
#include "scene/MeshFileReader.h"

#include "core/BinaryReader.h"
#include "core/PathUtils.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "resources/BaseResourceManager.h"
#include "resources/File.h"
#include "resources/FileSystem.h"

#include <utility>

namespace GAME {

namespace {

// A material record holds at least its shader name's length and its
// parameter count; a parameter at least its name's length and its type.
constexpr size_t kMinMaterialBytes = 8;
constexpr size_t kMinParameterBytes = 8;

// The standard shaders with their forms for meshes that carry vertex colours
// they do not use.
constexpr std::pair<char const*, char const*> kVertexColorShaders[] = {
    {"shaders/standardstatic.ssh", "shaders/standardunusedcolorstatic.ssh"},
    {"shaders/standardskinned.ssh", "shaders/standardunusedcolorskinned.ssh"},
    {"shaders/standardglowstatic.ssh", "shaders/standardglowunusedcolorstatic.ssh"},
    {"shaders/standardglowskinned.ssh", "shaders/standardglowunusedcolorskinned.ssh"},
};

// Gives the number of floats a parameter of this type holds in the file; 0 means it is not a float
// type, and ReadParameter then drops the parameter. The largest answer is 16, so Parameter::floats
// needs room for at least 16 values.
uint32_t FloatCount(uint32_t type)
{
    switch (type) {
    case GraphicsMesh::PARAMETER_FLOAT4X3:
        return 12;
    case GraphicsMesh::PARAMETER_FLOAT4X4:
        return 16;
    case GraphicsMesh::PARAMETER_FLOAT2:
        return 2;
    case GraphicsMesh::PARAMETER_FLOAT3:
        return 3;
    case GraphicsMesh::PARAMETER_FLOAT:
        return 1;
    case GraphicsMesh::PARAMETER_FLOAT4:
        return 4;
    default:
        return 0;
    }
}

// Null when there is no manager. The cast is unchecked, so the manager passed in must be one that
// hands out shaders.
GraphicsShader2 const* LoadShader(BaseResourceManager* manager, std::string const& name)
{
    return manager ? static_cast<GraphicsShader2 const*>(manager->LoadResource(name)) : nullptr;
}

// The transparent variant's name: 'T' before the last '.'; empty for a name
// without one.
std::string GetVariantName(std::string const& name)
{
    size_t const dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    // "shaders/standardskinned.ssh" becomes "shaders/standardskinnedT.ssh".
    return name.substr(0, dot) + 'T' + name.substr(dot);
}

// Tests by opening the file for reading and closing it at once, so the handle does not stay open.
// Without a current file system the file counts as absent.
bool FileExists(std::string const& name)
{
    FileSystem* fileSystem = CurrentFileSystem();
    if (!fileSystem)
        return false;
    File* file = fileSystem->OpenFile(name.c_str(), FILE_MODE_READ);
    if (!file)
        return false;
    fileSystem->CloseFile(file);
    return true;
}

bool Declares(GraphicsShader2 const* shader, Name name)
{
    if (!shader)
        return false;
    // The shader is made available first, because the answer comes from the shader itself and not
    // from the mesh file.
    shader->EnsureAvailable();
    return shader->HasParameter(name);
}

} // namespace

// The skeleton form is settled first, because the colour table is matched against the outcome.
// With 30 bones and vertex colours, "shaders/standardstatic.ssh" turns into
// "shaders/standardskinned.ssh" and then into "shaders/standardunusedcolorskinned.ssh". The bone
// count and the colour flag are taken as they stand on the mesh when its materials are read.
std::string MeshFileReader::FixUpShaderName(std::string const& name, uint32_t index) const
{
    std::string result = name;
    uint32_t const bones = m_mesh.m_renderInfo.numBones;
    char const* const from = bones > 0 ? "static" : "skinned";
    char const* const to = bones > 0 ? "skinned" : "static";
    size_t const at = result.find(from);
    if (at != std::string::npos) {
        std::string const old = result;
        result.replace(at, std::char_traits<char>::length(from), to);
        Log(LOG_WARNING, "Mesh %s Material %u uses shader %s but has %u bones, replacing with %s!", m_fileName.c_str(),
            index, old.c_str(), bones, result.c_str());
    }
    if (m_mesh.m_hasVertexColors) {
        for (auto const& [plain, colored] : kVertexColorShaders) {
            // The whole name has to match, so shaders outside the table keep their name even on a
            // mesh with vertex colours.
            if (result != plain)
                continue;
            Log(LOG_WARNING, "Mesh %s Material %u uses shader %s but has vertex color data, replacing with %s!",
                m_fileName.c_str(), index, plain, colored);
            result = colored;
            break;
        }
    }
    return result;
}

bool MeshFileReader::ReadMaterials(BinaryReader& chunk)
{
    uint32_t const count = chunk.ReadUInt32();
    // Checked before the reserve, so that a damaged count cannot ask for a huge allocation: with
    // 80 bytes left, at most 10 records of 8 bytes fit.
    if (chunk.HasOverrun() || !chunk.HasRecords(count, kMinMaterialBytes))
        return false;
    m_mesh.ReleaseMaterials();
    m_mesh.m_materials.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReadMaterial(chunk, i))
            return false;
    }
    return true;
}

bool MeshFileReader::ReadMaterial(BinaryReader& chunk, uint32_t index)
{
    std::string shaderName;
    chunk.ReadString(shaderName);
    NormalizeFileName(shaderName);
    shaderName = FixUpShaderName(shaderName, index);

    BaseResourceManager* shaders = m_mesh.GetShaderManager();
    // Added before its parameters are read, so a failure further on leaves a half-filled material
    // in the mesh, which the caller then destroys.
    GraphicsMesh::Material& material = m_mesh.m_materials.emplace_back();
    material.shader = LoadShader(shaders, shaderName);
    std::string const variant = GetVariantName(shaderName);
    // Without a variant file the transparent shader is loaded under the plain shader's name, so a
    // material can use one shader for both.
    bool const hasVariant = !variant.empty() && FileExists(variant);
    material.transparentShader = LoadShader(shaders, hasVariant ? variant : shaderName);

    uint32_t const parameterCount = chunk.ReadUInt32();
    if (chunk.HasOverrun() || !chunk.HasRecords(parameterCount, kMinParameterBytes))
        return false;
    for (uint32_t i = 0; i < parameterCount; ++i) {
        if (!ReadParameter(chunk, material))
            return false;
    }
    return true;
}

bool MeshFileReader::ReadParameter(BinaryReader& chunk, GraphicsMesh::Material& material)
{
    std::string name;
    chunk.ReadString(name);
    GraphicsMesh::Parameter parameter;
    parameter.name = Name::Create(name.c_str());
    parameter.type = chunk.ReadUInt32();
    // A value of a known type is read even when the parameter is then dropped, since the next
    // parameter starts right after it.
    bool keep = true;
    switch (parameter.type) {
    case GraphicsMesh::PARAMETER_INT:
        parameter.integer = chunk.ReadInt32();
        break;
    case GraphicsMesh::PARAMETER_BOOL:
        parameter.integer = chunk.ReadUInt32() != 0 ? 1 : 0;
        break;
    case GraphicsMesh::PARAMETER_STRING: {
        // Read only to move past the text; the parameter is still kept, with its name and type but
        // without this string.
        std::string ignored;
        chunk.ReadString(ignored);
        break;
    }
    case GraphicsMesh::PARAMETER_TEXTURE: {
        std::string fileName;
        chunk.ReadString(fileName);
        // Only a texture that one of the material's shaders can take.
        keep = Declares(material.shader, parameter.name) || Declares(material.transparentShader, parameter.name);
        BaseResourceManager* textures = m_mesh.GetTextureManager();
        // After an overrun the file name may be cut short, so no texture is loaded for it. A
        // declared parameter stays in the material even when no texture was loaded.
        if (keep && !fileName.empty() && textures && !chunk.HasOverrun()) {
            parameter.texture = static_cast<GraphicsTexture const*>(textures->LoadResource(fileName));
            if (parameter.texture)
                m_mesh.m_textures.push_back(parameter.texture);
        }
        break;
    }
    default: {
        uint32_t const floats = FloatCount(parameter.type);
        keep = floats > 0;
        for (uint32_t i = 0; i < floats; ++i)
            parameter.floats[i] = chunk.ReadFloat();
        break;
    }
    }
    if (chunk.HasOverrun())
        return false;
    if (keep)
        material.parameters.push_back(parameter);
    return true;
}

} // namespace GAME
