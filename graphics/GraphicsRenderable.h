#pragma once

#include "graphics/RenderTypes.h"

namespace GAME {

class Name;
struct ABBox;
class GraphicsCanvas;
class GraphicsLight;
class GraphicsScene;
class GraphicsShader2;
class GraphicsTexture;
struct RenderablePass;

// What every object the scene renderer draws implements: the passes it draws
// for each scene style, and drawing one of them. Called from the thread that
// drives the frame and from the renderer's worker threads (the queries only).
class GraphicsRenderable
{
public:
    GraphicsRenderable() = default;
    GraphicsRenderable(GraphicsRenderable const&) = default;
    GraphicsRenderable(GraphicsRenderable&&) = default;
    GraphicsRenderable& operator=(GraphicsRenderable const&) = default;
    GraphicsRenderable& operator=(GraphicsRenderable&&) = default;

    virtual int GetNumRenderPasses(Name const& style, RenderGenerationId generation) const = 0;
    // The box used to cull and sort the passes.
    virtual ABBox const& GetRenderPassBoundingBox() const = 0;
    virtual int GetRenderPassSortOrder(int pass, Name const& style, unsigned flags,
                                       RenderGenerationId generation) const = 0;
    virtual GraphicsShader2 const* GetShader2(int pass, Name const& style) const = 0;
    virtual Name const& GetShaderStyle(int pass, Name const& style, RenderGenerationId generation,
                                       GraphicsLight const* light) const = 0;
    virtual GraphicsTexture const* GetTexture(int pass, Name const& style) const = 0;
    virtual float GetOpacity(int pass, Name const& style) const;
    virtual bool GetCastsShadows(unsigned flags) const;
    virtual unsigned GetLightGroup() const;
    virtual void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                            GraphicsScene const& scene) const = 0;
    // Writes a description of the object to the log.
    virtual void LogInfo() const = 0;

protected:
    // Renderables are never deleted through this interface.
    ~GraphicsRenderable() = default;
};

} // namespace GAME
