/*
 * Wraps a shader's code blob in whichever render shader base the template is given, so that vertex
 * and pixel shaders share one body. The blob is set once at construction and afterwards only
 * handed back or measured.
 */
#pragma once

#include "graphics/RenderShaders.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME::Headless {

// Shaders are kept as the opaque code blobs they were made from.
template <typename Base> class HeadlessShader : public Base
{
public:
    // The range is copied, so the caller may free `code` afterwards.
    HeadlessShader(std::string const& fileName, void const* code, unsigned bytes)
        : Base(fileName), m_code(static_cast<uint8_t const*>(code), static_cast<uint8_t const*>(code) + bytes)
    {}
    unsigned GetSystemMemoryUsage() const override { return static_cast<unsigned>(m_code.size()); }
    unsigned GetVideoMemoryUsage() const override { return static_cast<unsigned>(m_code.size()); }
    std::vector<uint8_t> const& GetCode() const { return m_code; }

private:
    std::vector<uint8_t> m_code;
};

using HeadlessVertexShader = HeadlessShader<RenderVertexShader>;
using HeadlessPixelShader = HeadlessShader<RenderPixelShader>;

} // namespace GAME::Headless
