/*
 * Turns the bytes of a shader file into device shaders, textures, state blocks and name lookups,
 * and releases them again. Initialize reads the contents for the engine's current generation, and
 * Build fills the value, parameter and style tables in the order of the file. Destroy undoes Build
 * and runs both before each load and at destruction. The style and parameter queries call
 * EnsureAvailable before they touch the tables, while the memory counts read whatever is there.
 */
#include "graphics/GraphicsShader2.h"

#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderShaders.h"
#include "resources/ResourceLoader.h"

#include <algorithm>

namespace GAME {

GraphicsShader2::GraphicsShader2(BaseResourceManager* manager, std::string const& fileName)
    : Resource(manager, fileName, RESOURCE_TYPE_SHADER), m_graphicsEngine(CurrentGraphicsEngine())
{}

GraphicsShader2::~GraphicsShader2()
{
    Destroy();
}

RenderDevice* GraphicsShader2::GetEngineDevice() const
{
    return m_graphicsEngine ? m_graphicsEngine->GetRenderDevice() : nullptr;
}

Resource::InitResult GraphicsShader2::Initialize(std::string const& fileName, void const* bytes, int length)
{
    // Must come before m_device is replaced below, so that the old state blocks and shaders go
    // back to the device that made them.
    Destroy();
    m_shaderFileName = fileName;
    m_depth = 0;
    m_renderCount = 0;
    m_currentStyle = 0;
    m_allStatesChanged = true;
    m_device = GetEngineDevice();
    if (!m_device)
        return INIT_FAILED;
    ShaderFileContents contents;
    char const* generation = m_graphicsEngine->GetGenerationName();
    // A negative length counts as empty; cast directly it would become a huge size. When reading
    // fails the tables stay empty, as Destroy left them.
    if (!ShaderFileReader::Read(bytes, length > 0 ? size_t(length) : 0, generation, contents))
        return INIT_NOT_INITIALIZED;
    Build(contents);
    return INIT_SUCCESS;
}

void GraphicsShader2::Build(ShaderFileContents const& contents)
{
    m_values.reserve(contents.values.size());
    for (ShaderFileValue const& fileValue : contents.values) {
        ShaderValue value;
        value.type = fileValue.type;
        value.setCount = 1;
        value.Reserve(1);
        // Copies no more than the smaller of the storage reserved for the type and the words the
        // file value holds, so neither side is overrun.
        std::copy_n(fileValue.words, std::min(value.words.size(), std::size(fileValue.words)), value.words.begin());
        value.bindings = fileValue.bindings;
        if (fileValue.codeSize != 0 && value.type == SVT_VERTEX_SHADER)
            value.vertexShader = m_device->CreateVertexShader(m_shaderFileName, fileValue.code, fileValue.codeSize);
        if (fileValue.codeSize != 0 && value.type == SVT_PIXEL_SHADER)
            value.pixelShader = m_device->CreatePixelShader(m_shaderFileName, fileValue.code, fileValue.codeSize);
        // Each texture loaded here is matched by one UnloadTexture in Destroy.
        if (value.type == SVT_TEXTURE)
            value.texture = m_graphicsEngine->LoadTexture(fileValue.textureName);
        m_values.push_back(std::move(value));
    }
    m_parameters.reserve(contents.parameters.size());
    for (ShaderFileParameter const& fileParameter : contents.parameters) {
        RenderShaderParameter parameter;
        parameter.name = Name::Create(fileParameter.name.c_str());
        parameter.nameText = fileParameter.name;
        parameter.elementCount = fileParameter.elementCount;
        parameter.value.type = fileParameter.type;
        parameter.defaultIndex = fileParameter.defaultIndex;
        // The size before the push is the index the parameter is about to get. A repeated name
        // overwrites the entry, so the lookup finds the last one.
        m_parameterIndices[parameter.name] = unsigned(m_parameters.size());
        m_parameters.push_back(std::move(parameter));
    }
    m_styles.reserve(contents.styles.size());
    for (ShaderFileStyle const& fileStyle : contents.styles) {
        Style style;
        style.name = Name::Create(fileStyle.name.c_str());
        style.sortOrder = fileStyle.sortOrder;
        style.nameText = fileStyle.name;
        for (std::vector<ShaderRenderState> const& states : fileStyle.passes)
            style.passes.push_back(Pass{m_device->CreateStateBlock(style.nameText), states});
        // As with parameters, a repeated style name leads to the last style; the earlier one can
        // still be reached by its index.
        m_styleIndices[style.name] = unsigned(m_styles.size());
        m_styles.push_back(std::move(style));
    }
}

// Can be called repeatedly: the tables are cleared at the end, so a second call finds nothing to
// release. It needs m_device and m_graphicsEngine as they were when Build ran.
void GraphicsShader2::Destroy()
{
    for (Style& style : m_styles) {
        for (Pass& pass : style.passes) {
            if (m_device)
                m_device->DestroyStateBlock(pass.block);
        }
    }
    for (ShaderValue& value : m_values) {
        if (m_device && value.vertexShader)
            m_device->DestroyVertexShader(value.vertexShader);
        if (m_device && value.pixelShader)
            m_device->DestroyPixelShader(value.pixelShader);
        if (m_graphicsEngine && value.texture)
            m_graphicsEngine->UnloadTexture(value.texture);
        value.texture = nullptr;
    }
    m_styles.clear();
    m_values.clear();
    m_parameters.clear();
    m_styleIndices.clear();
    m_parameterIndices.clear();
    m_currentStyle = 0;
}

// Queues the textures of this shader at high priority, passing over values without a texture and
// textures without a loader.
void GraphicsShader2::PreLoadDependentResources()
{
    for (ShaderValue const& value : m_values) {
        if (!value.texture)
            continue;
        if (ResourceLoader* loader = value.texture->GetResourceLoader())
            loader->EnqueueResource(value.texture, RESOURCE_PRIORITY_HIGH, true, false);
    }
}

bool GraphicsShader2::GetIsReadyToUse() const
{
    // Unlike the queries below, this does not call EnsureAvailable; it reports the present state
    // and marks the shader as used only when it is loaded.
    if (GetLoadedState() != LOAD_STATE_LOADED)
        return false;
    MarkAsUsed();
    return true;
}

unsigned GraphicsShader2::FindStyleByName(Name const& name) const
{
    EnsureAvailable();
    auto const found = m_styleIndices.find(name);
    return found == m_styleIndices.end() ? kNoStyle : found->second;
}

int GraphicsShader2::GetSortOrder(unsigned style) const
{
    EnsureAvailable();
    // An index out of range gives 0, which a real style may have too, so the result does not tell
    // whether the style exists.
    return style < m_styles.size() ? int(m_styles[style].sortOrder) : 0;
}

Name const& GraphicsShader2::GetStyleName(unsigned style) const
{
    EnsureAvailable();
    // The reference points into the style table and holds until Destroy clears it.
    return style < m_styles.size() ? m_styles[style].name : Name::noName;
}

bool GraphicsShader2::HasParameter(Name const& name) const
{
    EnsureAvailable();
    return m_parameterIndices.count(name) != 0;
}

unsigned GraphicsShader2::GetNumStyles() const
{
    EnsureAvailable();
    return unsigned(m_styles.size());
}

unsigned GraphicsShader2::GetSystemMemoryUsage() const
{
    // An estimate: fixed sizes per entry, with the tables counted by capacity and the two lookups
    // by their entries, so 2 styles and 3 parameters add 40 bytes for the lookups. Textures are
    // not included.
    size_t usage = 248 + m_shaderFileName.size() + m_parameters.capacity() * 56 + m_values.capacity() * 12 +
                   m_styles.capacity() * 44 + (m_styleIndices.size() + m_parameterIndices.size()) * 8;
    auto addValue = [&](ShaderValue const& value) {
        usage += value.GetStorageBytes();
        if (value.vertexShader)
            usage += value.vertexShader->GetSystemMemoryUsage();
        if (value.pixelShader)
            usage += value.pixelShader->GetSystemMemoryUsage();
    };
    for (RenderShaderParameter const& parameter : m_parameters) {
        usage += parameter.nameText.size();
        addValue(parameter.value);
    }
    for (ShaderValue const& value : m_values)
        addValue(value);
    for (Style const& style : m_styles) {
        for (Pass const& pass : style.passes)
            usage += pass.states.capacity() * sizeof(ShaderRenderState);
    }
    return unsigned(usage);
}

// Sums the vertex and pixel shaders; the textures a shader refers to are left out here as well.
unsigned GraphicsShader2::GetVideoMemoryUsage() const
{
    unsigned usage = 0;
    for (ShaderValue const& value : m_values) {
        if (value.vertexShader)
            usage += value.vertexShader->GetVideoMemoryUsage();
        if (value.pixelShader)
            usage += value.pixelShader->GetVideoMemoryUsage();
    }
    return usage;
}

} // namespace GAME
