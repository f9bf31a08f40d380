#pragma once

#include "core/Rect.h"
#include "resources/Resource.h"

#include <string>
#include <vector>

namespace GAME {

class GraphicsEngine;
class RenderDevice;
class RenderTexture;

// A texture resource: a bare DDS image or a ".tex" file of DDS frames with a
// frame rate, turned into one device texture per frame. Several frames
// animate on the game clock. A texture that fails to load shows one of the
// graphics engine's built-in textures, so every texture can be drawn.
//
// GetDataLength and Initialize run on the resource loader's thread (or the
// thread that needs the texture at once) and create device textures there;
// the getters belong to the thread that drives the frame.
class GraphicsTexture : public Resource
{
public:
    // The rate of a bare DDS image, and of a ".tex" file until it gives its own.
    static constexpr float kDefaultFrameRate = 15.0f;
    // Bytes looked at to decide how much of a reduced texture file to read.
    static constexpr unsigned kProbeBytes = 256;

    GraphicsTexture(BaseResourceManager* manager, std::string const& fileName);
    ~GraphicsTexture() override;

    // The whole file, or only the front part of a single-frame ".tex" file
    // that the reduction lets the device skip.
    unsigned GetDataLength(File* file) override;
    InitResult Initialize(std::string const& fileName, void const* bytes, int length) override;
    // The empty texture after running out of memory, nothing after a silent
    // failure, the checkerboard otherwise.
    void InitializeDefault() override;
    void Destroy() override;
    std::string GetDebugInfo() const override;
    unsigned GetSystemMemoryUsage() const override;
    unsigned GetVideoMemoryUsage() const override;

    // Loaded (never loads); stamps the texture as used this frame.
    bool GetIsReadyToUse() const;
    // The frame the game clock shows; null without frames.
    RenderTexture const* GetTexture() const;
    // Null when `index` is not a frame.
    RenderTexture const* GetTexture(int index) const;
    // Of the current frame; 0 without frames.
    int GetWidth() const;
    int GetHeight() const;
    Rect GetRect() const;
    int GetNumFrames() const;
    float GetFrameRate() const;

private:
    RenderDevice* GetDevice() const;
    // The frame of a time in game milliseconds.
    RenderTexture const* GetFrameAt(int gameTime) const;
    // Destroys the frames this texture made; the built-in ones stay.
    void ReleaseFrames();
    // One device texture from a DDS image, or the failure's result.
    InitResult AddFrame(RenderDevice& device, uint8_t const* bytes, unsigned length);

    GraphicsEngine* m_graphicsEngine;
    int m_reduction = 0;
    float m_frameRate = 0.0f;
    std::vector<RenderTexture*> m_frames;
};

} // namespace GAME
