#pragma once

#include "graphics/RenderStates.h"
#include "graphics/RenderTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class Engine;
class EWindow;
class Name;
class RenderDynamicIndexBuffer;
class RenderDynamicVertexBuffer;
class RenderIndexBuffer;
class RenderPixelShader;
class RenderSurface;
class RenderTexture;
class RenderVertexBuffer;
class RenderVertexDeclaration;
class RenderVertexShader;
struct Color;
struct Plane;
struct Rect;

// Everything the engine draws goes through this interface, which a render
// device plug-in implements. The statics bind plug-in libraries by name and
// keep the table of devices they made; they are used only by the thread that
// creates and deletes the graphics engine. The operations are called from the
// thread that drives the frame; the texture and shader creators also from the
// resource loader. The operations keep their order: a plug-in's table of
// operations lines up with it. Those the engine never calls are marked.
class RenderDevice
{
public:
    // One row of the generation table.
    struct GenerationName
    {
        char name[20];
        int32_t id;
    };
    static GenerationName const s_generationNames[RGI_COUNT];
    static constexpr int kMaxDeviceLibraries = 32;

    // Loads the library "<name>.dll" and asks it for a device, passing
    // gEngine and !flag. Null when the table is full, the library is missing
    // or it has no "CreateRenderDevice". The caller initialises the device.
    static RenderDevice* Create(char const* name, bool flag);
    // Destroys the device through the library that made it and nulls the
    // pointer; a device that is not in the table is only forgotten.
    static void Destroy(RenderDevice*& device);
    // The table index of the device, or -1.
    static int FindDeviceLibrary(RenderDevice* device);
    // Frees every library the table has counted. The engine never calls it.
    static void UnloadLibraries();
    // Test seam: forgets the entries whose device was destroyed, freeing
    // their libraries, and keeps the live ones, so that one test process may
    // make more devices one after another than the table holds. Main thread,
    // between tests.
    static void ForgetDestroyedDevicesForTests();
    // The name of the generation; ids are 0 to 8.
    static char const* GetNameForGeneration(RenderGenerationId id);
    // The id whose name matches ignoring ASCII case; 0 when none does.
    static RenderGenerationId GetGenerationForName(char const* name);

    RenderDevice() = default;
    RenderDevice(RenderDevice const&) = default;
    RenderDevice& operator=(RenderDevice const&) = default;

    // False makes the graphics engine destroy the device; called again
    // before each retry of the primary surface.
    virtual bool Initialize() = 0;
    // Not called by the engine.
    virtual bool IsInitialized() const = 0;
    virtual void GetSupportedDisplayModes(std::vector<RenderDisplayMode>& modes) = 0;
    virtual void BeginPerfEvent(char const* name) = 0;
    virtual void EndPerfEvent() = 0;
    // The window's back buffer; null when it cannot be made now.
    virtual RenderSurface* CreatePrimarySurface(EWindow* window, RenderDeviceSettings const& settings) = 0;
    // Not called by the engine.
    virtual RenderSurface* GetPrimarySurface() = 0;
    // A render target sharing `depthTexture` (may be null).
    virtual RenderSurface* CreateTextureSurface(int width, int height, RenderTexture const* depthTexture,
                                                RenderTextureFormat color) = 0;
    // A render target with its own depth buffer (format 0: none).
    virtual RenderSurface* CreateTextureSurface(int width, int height, RenderTextureFormat color,
                                                RenderTextureFormat depth, bool lockable) = 0;
    virtual void DestroySurface(RenderSurface*& surface) = 0;
    virtual void SetGammaRamp(float brightness, float contrast, float gamma) = 0;
    // Not called by the engine.
    virtual void GetGammaRamp(float& brightness, float& contrast, float& gamma) const = 0;
    virtual bool SupportsDepthRenderTargets() = 0;
    virtual bool HasDepthSurface() = 0;
    virtual RenderSurface* GetDepthSurface() = 0;
    virtual bool Supports16bitColorWithDepth() = 0;
    // Not called by the engine (five operations).
    virtual bool SupportsFormat(int format) = 0;
    virtual int GetMaxTextureSize() = 0;
    virtual bool SupportsNonPowerOfTwoTextures() = 0;
    virtual int GetMaxAnisotropy() = 0;
    virtual int GetMultisampleLevels() = 0;
    // Index 0 is the main colour target.
    virtual void SetRenderTarget(int index, RenderSurface* surface) = 0;
    // Null unbinds.
    virtual void SetDepthTarget(RenderSurface* surface) = 0;
    virtual char const* GetStatsText() = 0;
    // Not called by the engine.
    virtual RenderSurface* GetRenderTarget(int index) = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    // False: nothing may be drawn this frame.
    virtual bool BeginFrame() = 0;
    virtual void EndFrame() = 0;
    virtual void PresentSurface(RenderSurface* surface) = 0;
    virtual void SetViewport(Viewport const& viewport) = 0;
    virtual Viewport const& GetViewport() = 0;
    // Scissor rectangle in pixels.
    virtual void SetClippingRect(Rect const& rect) = 0;
    virtual void SetClearColor(Color const& color) = 0;
    // Not called by the engine.
    virtual void DisableClippingRect() = 0;
    // Flags are RenderClearFlag bits; `depth` is the depth value written.
    virtual void Clear(unsigned flags, float depth) = 0;
    virtual RenderVertexBuffer* CreateVertexBuffer(unsigned bytes, void const* data, unsigned flags) = 0;
    virtual void DestroyVertexBuffer(RenderVertexBuffer*& buffer) = 0;
    virtual RenderDynamicVertexBuffer* CreateDynamicVertexBuffer(unsigned bytes) = 0;
    virtual void DestroyDynamicVertexBuffer(RenderDynamicVertexBuffer*& buffer) = 0;
    virtual RenderDynamicIndexBuffer* CreateDynamicIndexBuffer(unsigned bytes) = 0;
    virtual void DestroyDynamicIndexBuffer(RenderDynamicIndexBuffer*& buffer) = 0;
    virtual RenderVertexDeclaration* CreateVertexDeclaration(RenderVertexElement const* elements, unsigned count) = 0;
    virtual void DestroyVertexDeclaration(RenderVertexDeclaration*& declaration) = 0;
    // The engine uses 2 bytes per index; 4 for the canvas's running sequence.
    virtual RenderIndexBuffer* CreateIndexBuffer(unsigned indexCount, unsigned bytesPerIndex, void const* data,
                                                 unsigned flags) = 0;
    virtual void DestroyIndexBuffer(RenderIndexBuffer*& buffer) = 0;
    // One per shader pass.
    virtual RenderStateBlock CreateStateBlock(std::string const& styleName) = 0;
    virtual void DestroyStateBlock(RenderStateBlock& block) = 0;
    virtual RenderVertexShader* CreateVertexShader(std::string const& shaderFileName, void const* code,
                                                   unsigned bytes) = 0;
    virtual void DestroyVertexShader(RenderVertexShader*& shader) = 0;
    virtual RenderPixelShader* CreatePixelShader(std::string const& shaderFileName, void const* code,
                                                 unsigned bytes) = 0;
    virtual void DestroyPixelShader(RenderPixelShader*& shader) = 0;
    // From the first bytes of a DDS image: how many bytes must be read to
    // create it with `reduction` top levels skipped; 0 when it cannot tell.
    virtual unsigned GetTextureDataLength(void const* header, unsigned headerBytes, int reduction) = 0;
    // Null on failure; bytes after the image are ignored.
    virtual RenderTexture* CreateTextureFromMemory(void const* dds, unsigned bytes, int reduction) = 0;
    // Not called by the engine: bytes per pixel of an uncompressed format, 0 otherwise.
    virtual int GetTextureFormatSize(int format) = 0;
    // Uncompressed texture; null pixels leave the contents undefined. The
    // usage code is the device's to interpret.
    virtual RenderTexture* CreateTexture(int width, int height, RenderTextureFormat format, void const* pixels,
                                         int usage) = 0;
    // Block-compressed texture; format 0, 1 or 2 selects the block format.
    virtual RenderTexture* CreateCompressedTexture(int format, int width, int height, void const* data,
                                                   unsigned bytes) = 0;
    virtual void DestroyTexture(RenderTexture*& texture) = 0;
    // After CreateTextureFromMemory failed: true when it was transient.
    virtual bool CanRetryTextureCreation() = 0;
    // Null unbinds.
    virtual void SetVertexShader(RenderVertexShader* shader) = 0;
    virtual void SetVertexShaderConstants(RenderShaderParameter const* parameter, int registerIndex, int registerCount,
                                          void const* data, unsigned count) = 0;
    virtual void SetPixelShader(RenderPixelShader* shader) = 0;
    virtual void SetPixelShaderConstants(RenderShaderParameter const* parameter, int registerIndex, int registerCount,
                                         void const* data, unsigned count) = 0;
    // Binds a texture to a named sampler; null unbinds.
    virtual void SetTexture(Name const& sampler, int index, RenderTexture const* texture) = 0;
    // Not called by the engine.
    virtual RenderTexture const* GetTexture(int index) = 0;
    virtual void SetClippingPlane(int index, Plane const& plane) = 0;
    virtual void ClearClippingPlane(int index) = 0;
    // Draws from the bound vertex and index buffers. The base vertex is added
    // to every index; the draw uses `vertexCount` vertices from `minIndex`,
    // both counted from the base vertex.
    virtual void DrawIndexedPrimitive(RenderPrimitiveType type, int firstIndex, int vertexCount, int primitiveCount,
                                      int baseVertex, int minIndex) = 0;
    virtual void EnableWireframe(bool enable) = 0;
    // The render-state setters.
    virtual void SetDepthFunc(int32_t func) = 0;
    virtual void SetAlphaFunc(int32_t func) = 0;
    // 0.0 is no culling.
    virtual void SetCullMode(float mode) = 0;
    virtual void EnableAlphaToCoverage(bool enable) = 0;
    virtual void SetStencilFunc(int32_t func) = 0;
    virtual void SetStencilRef(int32_t ref) = 0;
    virtual void SetStencilMask(int32_t mask) = 0;
    // `constant` tells whether `bias` is the constant or the slope-scaled bias.
    virtual void SetDepthBias(float bias, bool constant) = 0;
    virtual void EnableAlphaBlend(bool enable) = 0;
    virtual void EnableDepthTest(bool enable) = 0;
    virtual void SetRenderSwitch(bool enable) = 0;
    virtual void EnableDepthWrite(bool enable) = 0;
    // Non-zero is on.
    virtual void EnableAlphaTest(float enable) = 0;
    virtual void EnableStencil(float enable) = 0;
    virtual void SetSrcBlend(RenderBlendFactor factor) = 0;
    virtual RenderBlendFactor GetSrcBlend() = 0;
    virtual void SetDstBlend(RenderBlendFactor factor) = 0;
    virtual RenderBlendFactor GetDstBlend() = 0;
    virtual void SetBlendFactor(float r, float g, float b, float a) = 0;
    virtual void SetAlphaRef(int32_t ref) = 0;
    virtual void SetSamplerState(int sampler, int state, int value) = 0;
    // Not called by the engine.
    virtual int GetSamplerState(int sampler, int state) = 0;
    virtual void SetVertexBuffer(int stream, RenderVertexBuffer* buffer, unsigned offset, unsigned stride) = 0;
    virtual void SetVertexDeclaration(RenderVertexDeclaration* declaration) = 0;
    virtual void SetIndexBuffer(RenderIndexBuffer* buffer) = 0;
    virtual void ApplyStateBlock(RenderStateBlock block) = 0;
    // Not called by the engine (three operations).
    virtual void SetStencilOps(int32_t pass, int32_t fail, int32_t depthFail) = 0;
    virtual void SetColorWriteMask(unsigned mask) = 0;
    virtual int GetStateBlockCount() = 0;
    // Faces and draw calls since the frame began.
    virtual int GetFaceCount() = 0;
    virtual int GetDrawCallCount() = 0;
    // Only the first `limit` draw calls of the frame are executed; -1: all.
    virtual void SetDrawCallLimit(int limit) = 0;
    virtual void SetDebugAlpha(bool enable) = 0;
    virtual void SetDebugPixelShaders(bool enable) = 0;
    virtual void SetDebugTextures(bool enable) = 0;
    virtual void SetDebugCullPixels(bool enable) = 0;
    // Not called by the engine.
    virtual int GetDrawCallLimit() = 0;
    // Bytes.
    virtual unsigned GetFreeVideoMemory() = 0;
    virtual unsigned GetVideoMemorySize() = 0;
    // Not called by the engine.
    virtual char const* GetAdapterName() = 0;
    // About the last executed draw call.
    virtual char const* GetDebugShaderName() = 0;
    virtual char const* GetDebugStyleName() = 0;
    virtual unsigned GetDebugSortOrder() = 0;
    virtual unsigned GetDebugPass() = 0;
    virtual char const* GetDebugObjectName() = 0;
    virtual void GetDebugRenderStates(RenderStateSnapshot& snapshot) = 0;
    // Not called by the engine: labels the draw calls that follow.
    virtual void SetDebugInfo(char const* objectName, unsigned sortOrder, unsigned pass) = 0;
    virtual int GetDebugTextLineCount() = 0;
    // Null skips the line.
    virtual char const* GetDebugTextLine(int index) = 0;
    // Not called by the engine.
    virtual void ClearDebugTextLines() = 0;
    virtual void SetDebugCullPrimitives(bool enable) = 0;
    // 1 to 8.
    virtual int GetGPUClass() = 0;
    virtual unsigned GetDeviceId() = 0;
    // The texel-to-pixel offset that 2D drawing and fonts take into account.
    virtual float GetTexelOffset() = 0;
    // True while the device is lost; nothing is presented then.
    virtual bool DeviceLost();
    virtual bool ResetDevice(RenderDeviceSettings const& settings);
    // Not called by the engine.
    virtual void Suspend();
    virtual void Resume();
    virtual bool ReadFrameBuffer(Pixel* out, int width, int height);
    virtual ~RenderDevice();
};

// The plug-in's exports, with C linkage.
using CreateRenderDeviceFunction = RenderDevice* (*)(Engine* engine, int flag);
using DestroyRenderDeviceFunction = void (*)(RenderDevice* device);

} // namespace GAME
