/*
 * Keeps four cross-fading noise layers and one owned square render surface, and binds the layers
 * to a shader. Load reads the weights and rates and then creates the surface. After that,
 * UpdateLayers moves the fades by the frame time, and SetShaderParams passes the resulting images,
 * fade positions, weights and scales on. The surface comes from and goes back to the current
 * engine's render device, so the code has to cope with there being no engine.
 */
#include "effects/NoiseTexture.h"

#include "core/Containers.h"
#include "core/Name.h"
#include "core/Rand.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderSurface.h"
#include "resources/LoadTable.h"

#include <cmath>

namespace GAME {

RTTI_DEFINE_CLASS(NoiseTexture, Object)

namespace {

struct NoiseTextureParameters
{
    Name textures[8] = {Name::Create("texture0"), Name::Create("texture1"), Name::Create("texture2"),
                        Name::Create("texture3"), Name::Create("texture4"), Name::Create("texture5"),
                        Name::Create("texture6"), Name::Create("texture7")};
    Name blendFactor = Name::Create("blendFactor");
    Name level = Name::Create("level");
    Name textureScale = Name::Create("textureScale");
    Name textureOffset = Name::Create("textureOffset");

    // The names are built on the first call, not during static initialisation, and then kept for
    // the rest of the run.
    static NoiseTextureParameters const& Get()
    {
        static NoiseTextureParameters const names;
        return names;
    }
};

// From this version the shader blends all four layers in one pass.
constexpr int kOnePassPixelShaderVersion = 5;

RenderDevice* NoiseRenderDevice()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

// Turns a layer's image index into a texture. With an empty span even index 0 gives null, so
// layers can be bound before there are images.
RenderTexture const* NoiseImageAt(std::span<RenderTexture* const> textures, int index)
{
    return index >= 0 && static_cast<size_t>(index) < textures.size() ? textures[static_cast<size_t>(index)] : nullptr;
}

} // namespace

// The object manager knows an object by its id: a copy takes the record
// name but no id, and an assignment keeps the target's identity.
NoiseTexture::NoiseTexture(NoiseTexture const& other) : Object()
{
    SetObjectName(other.GetObjectName());
    CopyFields(other);
}

NoiseTexture& NoiseTexture::operator=(NoiseTexture const& other)
{
    if (this != &other)
        CopyFields(other);
    return *this;
}

void NoiseTexture::CopyFields(NoiseTexture const& other)
{
    // The size has to be copied before the surface step at the end, because InitalizeSurface reads
    // m_size.
    m_normalMap = other.m_normalMap;
    m_needsUpdate = other.m_needsUpdate;
    m_size = other.m_size;
    for (int i = 0; i < numLayers; ++i)
        m_layers[i] = other.m_layers[i];
    if (other.m_surface != nullptr)
        InitalizeSurface();
    else
        ReleaseRenderSurface();
}

NoiseTexture::~NoiseTexture()
{
    ReleaseRenderSurface();
}

void NoiseTexture::Load(LoadTable const& table)
{
    Object::Load(table);
    m_size = table.GetInt("size", 0);
    m_normalMap = table.GetBool("normalMap", false);
    // A layer past the end of an array gets 0, not the array's last value.
    mem::vector<float> levels;
    mem::vector<float> rates;
    table.GetArrayFloat("levels", levels);
    table.GetArrayFloat("rates", rates);
    for (size_t i = 0; i < numLayers; ++i) {
        // With levels of 0.5 and 0.25 only, layers 2 and 3 get weight 0. A rate of 0 leaves a
        // layer's offset, and so its pair of images, unchanged.
        m_layers[i].level = i < levels.size() ? levels[i] : 0.0f;
        m_layers[i].rate = i < rates.size() ? rates[i] : 0.0f;
    }
    // Comes last because it needs the size read above. Loading again replaces the surface of the
    // earlier load.
    InitalizeSurface();
}

unsigned NoiseTexture::CalculateMemoryUsage() const
{
    return static_cast<unsigned>(sizeof(*this)) + CalculateAllocatedMemory();
}

void NoiseTexture::InitalizeSurface()
{
    RenderDevice* device = NoiseRenderDevice();
    if (device == nullptr)
        return;
    // The old surface is given back first, since the assignment below overwrites the only pointer
    // to it.
    if (m_surface != nullptr)
        device->DestroySurface(m_surface);
    m_surface = device->CreateTextureSurface(m_size, m_size, RTF_A8R8G8B8, RTF_NONE, false);
}

void NoiseTexture::ReleaseRenderSurface()
{
    if (m_surface == nullptr)
        return;
    // Without a device the surface went with it.
    if (RenderDevice* device = NoiseRenderDevice())
        device->DestroySurface(m_surface);
    // Cleared with or without a device, so that a second call, such as the destructor's after an
    // explicit release, does nothing.
    m_surface = nullptr;
}

RenderTexture* NoiseTexture::GetTexture() const
{
    return m_surface != nullptr ? m_surface->GetTexture() : nullptr;
}

void NoiseTexture::UpdateLayers(int count)
{
    // The frame time is in milliseconds and the rates are per second: 16 ms at a rate of 0.5 adds
    // 0.008 to the offset.
    float const seconds = static_cast<float>(CurrentUpdateTime()) * 0.001f;
    for (Layer& layer : m_layers) {
        layer.offset += layer.rate * seconds;
        if (layer.offset < 1.0f)
            continue;
        // Drops the whole part, so a long frame still moves on one image only: an offset of 3.2
        // becomes 0.2.
        layer.offset -= std::floor(layer.offset);
        // No image lies below a count of 0: the layer keeps its two.
        if (count <= 0)
            continue;
        // The image just faded in becomes the one to fade from, so the picture does not jump when
        // the offset wraps.
        layer.current = layer.next;
        // A step of 0 is possible, and then the layer fades from an image to itself.
        int const step = count - 1 > kRandMax - 2 ? 0 : Rand() % count;
        // With 4 images, current 3 and step 2 give (3 + 2) % 4 = 1. The modulo also brings the
        // index back below a count that has shrunk since the last call.
        layer.next = static_cast<int>((static_cast<unsigned>(layer.current) + static_cast<unsigned>(step)) %
                                      static_cast<unsigned>(count));
    }
}

void NoiseTexture::SetShaderParams(GraphicsShader2 const& shader, std::span<RenderTexture* const> textures,
                                   int pass) const
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (graphics == nullptr)
        return;
    NoiseTextureParameters const& names = NoiseTextureParameters::Get();
    if (graphics->GetPixelShaderVersion() >= kOnePassPixelShaderVersion) {
        for (int i = 0; i < numLayers; ++i) {
            // Layer i takes the names 2i and 2i + 1, so layer 3 uses texture6 and texture7.
            shader.SetTexture(names.textures[2 * i], 0, NoiseImageAt(textures, m_layers[i].current));
            shader.SetTexture(names.textures[2 * i + 1], 0, NoiseImageAt(textures, m_layers[i].next));
        }
        shader.SetFloat4(names.blendFactor, 0, m_layers[0].offset, m_layers[1].offset, m_layers[2].offset,
                         m_layers[3].offset);
        shader.SetFloat4(names.level, 0, m_layers[0].level, m_layers[1].level, m_layers[2].level, m_layers[3].level);
        // The scale doubles from layer to layer. The two-pass branch splits the same series into 1
        // and 2, then 4 and 8, and the two must stay in step.
        shader.SetFloat4(names.textureScale, 0, 1.0f, 2.0f, 4.0f, 8.0f);
    } else {
        // Pass 0 binds layers 0 and 1, and any other pass binds layers 2 and 3.
        Layer const& first = m_layers[pass == 0 ? 0 : 2];
        Layer const& second = m_layers[pass == 0 ? 1 : 3];
        shader.SetTexture(names.textures[0], 0, NoiseImageAt(textures, first.current));
        shader.SetTexture(names.textures[1], 0, NoiseImageAt(textures, first.next));
        shader.SetTexture(names.textures[2], 0, NoiseImageAt(textures, second.current));
        shader.SetTexture(names.textures[3], 0, NoiseImageAt(textures, second.next));
        // The first layer's value fills three components and the second's the fourth: offsets 0.25
        // and 0.75 give (0.25, 0.25, 0.25, 0.75). The levels below are packed the same way.
        shader.SetFloat4(names.blendFactor, 0, first.offset, first.offset, first.offset, second.offset);
        shader.SetFloat4(names.level, 0, first.level, first.level, first.level, second.level);
        if (pass == 0)
            shader.SetFloat4(names.textureScale, 0, 1.0f, 2.0f, 0.0f, 0.0f);
        else
            shader.SetFloat4(names.textureScale, 0, 4.0f, 8.0f, 0.0f, 0.0f);
    }
    // A texture without a size has no texel to step over.
    shader.SetFloat(names.textureOffset, 0, m_size > 0 ? 1.0f / static_cast<float>(m_size) : 0.0f);
}

} // namespace GAME
