#pragma once

#include <string>
#include <utility>

namespace GAME {

// A compiled shader owned by the render device that made it; it keeps the
// name of the shader file it came from. Created on the resource loader's
// thread, used from the thread that drives the frame.
class RenderShader
{
public:
    explicit RenderShader(std::string fileName) : m_fileName(std::move(fileName)) {}
    virtual ~RenderShader() = default;
    virtual unsigned GetSystemMemoryUsage() const = 0;
    virtual unsigned GetVideoMemoryUsage() const = 0;

    std::string const& GetFileName() const { return m_fileName; }

private:
    std::string m_fileName;
};

// The two stages are distinct types so that one cannot be bound as the other.
class RenderVertexShader : public RenderShader
{
public:
    using RenderShader::RenderShader;
};

class RenderPixelShader : public RenderShader
{
public:
    using RenderShader::RenderShader;
};

// Part of the device interface; the engine never creates one.
class RenderGeometryShader
{
public:
    virtual ~RenderGeometryShader() = default;
    virtual unsigned GetSystemMemoryUsage() const = 0;
    virtual unsigned GetVideoMemoryUsage() const = 0;
};

} // namespace GAME
