#pragma once

#include "core/Name.h"
#include "graphics/RenderTypes.h"
#include "graphics/ShaderFileReader.h"
#include "graphics/ShaderValue.h"
#include "resources/Resource.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace GAME {

class GraphicsEngine;
class RenderDevice;
class RenderTexture;
struct Color;
struct Coords;
struct Mat4;
struct RenderStateValue;
struct Vec2;
struct Vec3;

// A shader resource read from a ".ssh" file: for the graphics engine's render
// generation, compiled vertex and pixel shaders, typed parameters with
// defaults, and named styles whose passes are a device state block and a list
// of render states. A caller sets parameters by Name, begins a style, draws
// through Render and ends; a parameter keeps its value until the End of the
// Begin depth it was set at.
//
// Initialize runs on the resource loader's thread and creates the device
// shaders and state blocks there. Everything else belongs to the thread that
// drives the frame. The draw state (parameter values, Begin depth, current
// style, render count) changes under const calls: shared holders get const
// shaders, and drawing does not change what the file loaded.
class GraphicsShader2 : public Resource
{
public:
    static constexpr unsigned kNoStyle = 0xffffffffu;

    GraphicsShader2(BaseResourceManager* manager, std::string const& fileName);
    ~GraphicsShader2() override;

    // 0, or 4 when the header or version is wrong, no section is for the
    // current generation or the file is damaged (the shader stays empty).
    InitResult Initialize(std::string const& fileName, void const* bytes, int length) override;
    void Destroy() override;
    // Queues the textures the values name.
    void PreLoadDependentResources() override;
    unsigned GetSystemMemoryUsage() const override;
    unsigned GetVideoMemoryUsage() const override;

    // Loaded (never loads); stamps the shader as used this frame.
    bool GetIsReadyToUse() const;
    // The style's index, or kNoStyle.
    unsigned FindStyleByName(Name const& name) const;
    int GetSortOrder(unsigned style) const;
    // Name::noName for an index that is not a style.
    Name const& GetStyleName(unsigned style) const;
    bool HasParameter(Name const& name) const;
    unsigned GetNumStyles() const;

    // False when `style` is not a style; otherwise one level deeper, with
    // every state sent at the next pass.
    bool Begin(unsigned style) const;
    // One level deeper without changing the style, for nested parameter setting.
    void Begin() const;
    // Parameters set at this depth lose their values; leaving the outermost
    // level puts the states of the style's first pass back to their defaults.
    void End() const;

    // Each sets one element of a parameter. An unknown name succeeds without
    // effect; false (nothing changed) for a parameter set at another Begin
    // depth, of another type, or an element past its count.
    bool SetInt(Name const& parameter, unsigned element, int value) const;
    bool SetFloat(Name const& parameter, unsigned element, float value) const;
    bool SetFloat2(Name const& parameter, unsigned element, float x, float y) const;
    bool SetFloat2(Name const& parameter, unsigned element, Vec2 const& value) const;
    bool SetFloat3(Name const& parameter, unsigned element, float x, float y, float z) const;
    bool SetFloat3(Name const& parameter, unsigned element, Vec3 const& value) const;
    // The colour's red, green and blue.
    bool SetFloat3(Name const& parameter, unsigned element, Color const& value) const;
    bool SetFloat4(Name const& parameter, unsigned element, float x, float y, float z, float w) const;
    // Three rows of four floats.
    bool SetFloat4x3(Name const& parameter, unsigned element, float const (&rows)[12]) const;
    // Row r holds component r of the frame's X, Y, Z and origin.
    bool SetFloat4x3(Name const& parameter, unsigned element, Coords const& coords) const;
    bool SetFloat4x4(Name const& parameter, unsigned element, float const (&values)[16]) const;
    bool SetFloat4x4(Name const& parameter, unsigned element, Mat4 const& matrix) const;
    bool SetTexture(Name const& parameter, unsigned element, RenderTexture const* texture) const;

    // Applies the current style's first pass without drawing. The name is
    // not read.
    void Render(char const* name) const;
    // Applies each pass of the current style and draws once per pass with the
    // arguments; then one render more, and only changes are sent next time.
    void Render(char const* name, RenderDevice* device, RenderPrimitiveType type, int firstIndex, int vertexCount,
                int primitiveCount, int baseVertex, int minIndex) const;

    unsigned GetBeginDepth() const { return m_depth; }
    unsigned GetRenderCount() const { return m_renderCount; }

private:
    struct Pass
    {
        RenderStateBlock block = 0;
        std::vector<ShaderRenderState> states;
    };
    struct Style
    {
        Name name;
        uint32_t sortOrder = 0;
        std::vector<Pass> passes;
        std::string nameText;
    };

    RenderDevice* GetEngineDevice() const;
    void Build(ShaderFileContents const& contents);
    // The checks and the store shared by the setters; `words` holds one
    // element of the type.
    bool SetElement(Name const& parameter, unsigned element, uint32_t type, uint32_t const* words,
                    RenderTexture const* texture) const;
    // The value a state or binding takes now, or null; `send` tells whether
    // it goes to the device.
    ShaderValue const* FindValue(bool literal, uint32_t index, bool& send) const;
    RenderStateValue MakeState(ShaderRenderState const& state) const;
    void ApplyPass(Pass const& pass) const;
    void BindConstants(uint32_t code, ShaderValue const& shader, bool stateSent) const;

    GraphicsEngine* m_graphicsEngine;
    // The device that made the shaders and state blocks.
    RenderDevice* m_device = nullptr;
    std::string m_shaderFileName;
    mutable std::vector<RenderShaderParameter> m_parameters;
    std::vector<ShaderValue> m_values;
    std::vector<Style> m_styles;
    std::map<Name, unsigned> m_styleIndices;
    std::map<Name, unsigned> m_parameterIndices;
    mutable unsigned m_depth = 0;
    mutable unsigned m_currentStyle = 0;
    mutable unsigned m_renderCount = 0;
    mutable bool m_allStatesChanged = true;
};

} // namespace GAME
