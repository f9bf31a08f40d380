#pragma once

// The control interface that the headless render device module exports with
// C linkage, for tests and hosts: what the device drew, its counters and
// states, and the knobs that make it behave like a particular adapter or
// fail in particular ways. Resolve the functions by name from the module
// (DynamicLibrary::GetSymbol); call them from the thread that drives the frame.

#include "graphics/RenderTypes.h"

#include <cstdint>

namespace GAME {
class Engine;
class RenderDevice;
} // namespace GAME

extern "C" {

enum
{
    kHeadlessSamplerCount = 16,
    kHeadlessSamplerStateCount = 7,
    // Colour targets bound at once, as the newer graphics APIs allow.
    kHeadlessRenderTargetCount = 8,
    kHeadlessClipPlaneCount = 6,
    kHeadlessConstantWords = 16,
};

// Every state the device tracks. Pointers identify device objects; they are
// never dereferenced by the control interface.
struct HeadlessState
{
    int32_t depthFunc;
    int32_t alphaFunc;
    float cullMode;
    int32_t alphaToCoverage;
    int32_t stencilFunc;
    int32_t stencilRef;
    int32_t stencilMask;
    float depthBias;
    float slopeScaledDepthBias;
    int32_t alphaBlend;
    int32_t depthTest;
    int32_t renderSwitch;
    int32_t depthWrite;
    float alphaTest;
    float stencil;
    int32_t srcBlend;
    int32_t dstBlend;
    float blendFactor[4];
    int32_t alphaRef;
    int32_t stencilPass;
    int32_t stencilFail;
    int32_t stencilDepthFail;
    uint32_t colorWriteMask;
    int32_t wireframe;
    int32_t samplerStates[kHeadlessSamplerCount][kHeadlessSamplerStateCount];
    // The sampler name's digest and the texture bound at each index.
    uint32_t textureNames[kHeadlessSamplerCount];
    void const* textures[kHeadlessSamplerCount];
    void const* vertexShader;
    void const* pixelShader;
    void const* vertexDeclaration;
    void const* indexBuffer;
    void const* vertexBuffer;
    uint32_t vertexOffset;
    uint32_t vertexStride;
    // The second stream, read by draws whose declaration has elements in it
    // (the grass offsets, for one).
    void const* stream1Buffer;
    uint32_t stream1Offset;
    uint32_t stream1Stride;
    void const* renderTargets[kHeadlessRenderTargetCount];
    void const* depthTarget;
    int32_t viewport[4];
    int32_t scissor;
    float scissorRect[4];
    float clearColor[4];
    uint32_t clipPlaneMask;
    float clipPlanes[kHeadlessClipPlaneCount][4];
    int32_t debugAlpha;
    int32_t debugPixelShaders;
    int32_t debugTextures;
    int32_t debugCullPixels;
    int32_t debugCullPrimitives;
};

// One executed draw call. The pointers stay valid until the next frame
// begins or the log is cleared. Every executed draw is recorded; the indices
// and vertices it read are kept only while draw recording is on (see
// HeadlessSetDrawRecordingFunction), else their pointers are null.
struct HeadlessDrawRecord
{
    int32_t primitiveType;
    int32_t firstIndex;
    int32_t vertexCount;
    int32_t primitiveCount;
    int32_t baseVertex;
    int32_t minIndex;
    // The indices read, in order, and for each the vertex it fetched from
    // stream 0 (`stride` bytes each).
    uint32_t indexCount;
    uint32_t const* indices;
    uint32_t stride;
    uint8_t const* vertices;
    // For each index the vertex it fetched from stream 1 (`stream1Stride`
    // bytes each) when the draw's declaration reads stream 1; else 0 and null.
    uint32_t stream1Stride;
    uint8_t const* stream1Vertices;
    // Non-zero when an index fell outside [minIndex, minIndex + vertexCount).
    int32_t outsideVertexRange;
    char const* styleName;
    char const* objectName;
    HeadlessState state;
};

// One upload of shader constants this frame. The data pointer is the
// caller's and is only compared; `firstWord` holds its first 32 bits and
// `words` a copy of its first `wordCount` words (at most a 4x4 matrix).
struct HeadlessConstantUpload
{
    int32_t stage; // 0 vertex, 1 pixel
    GAME::RenderShaderParameter const* parameter;
    int32_t registerIndex;
    int32_t registerCount;
    uint32_t count;
    void const* data;
    uint32_t firstWord;
    uint32_t wordCount;
    uint32_t words[kHeadlessConstantWords];
};

struct HeadlessCounters
{
    int32_t frames;
    // This frame: every draw call asked for, those executed, and their faces.
    int32_t drawCalls;
    int32_t executedDrawCalls;
    int32_t faces;
    // Draw calls refused because of missing bindings, bad ranges or a bound
    // buffer still locked.
    int32_t invalidDrawCalls;
    // Calls refused for bad arguments or unknown objects, since creation.
    int32_t invalidCalls;
    int32_t presents;
    int32_t clears;
    uint32_t lastClearFlags;
    float lastClearDepth;
    int32_t initializeCalls;
    int32_t resets;
    int32_t primarySurfaceRequests;
    int32_t stateBlockApplies;
    int32_t vertexConstantUploads;
    int32_t pixelConstantUploads;
    int32_t perfEventDepth;
    int32_t liveTextures;
    int32_t liveSurfaces;
    int32_t liveVertexBuffers;
    int32_t liveIndexBuffers;
    int32_t liveDynamicVertexBuffers;
    int32_t liveDynamicIndexBuffers;
    int32_t liveDeclarations;
    int32_t liveShaders;
    int32_t liveStateBlocks;
};

// What the device pretends to be, and the failures it is told to show.
struct HeadlessKnobs
{
    int32_t gpuClass;
    uint32_t deviceId;
    uint32_t videoMemoryBytes;
    float texelOffset;
    // The next k primary surfaces fail.
    int32_t failPrimarySurfaces;
    int32_t failInitialize;
    int32_t deviceLost;
    int32_t failFrameBufferRead;
    // The next k textures made from memory fail as a device out of memory
    // does: CanRetryTextureCreation then says true.
    int32_t failTexturesFromMemory;
    // The next k locks of dynamic index buffers fail (return null).
    int32_t failDynamicIndexLocks;
};

using HeadlessGetDeviceCreateCountFunction = int (*)();
using HeadlessGetCreateArgumentsFunction = void (*)(GAME::RenderDevice* device, GAME::Engine** engine, int* flag);
using HeadlessGetKnobsFunction = void (*)(GAME::RenderDevice* device, HeadlessKnobs* knobs);
using HeadlessSetKnobsFunction = void (*)(GAME::RenderDevice* device, HeadlessKnobs const* knobs);
using HeadlessSetDisplayModesFunction = void (*)(GAME::RenderDevice* device, GAME::RenderDisplayMode const* modes,
                                                 unsigned count);
using HeadlessGetCountersFunction = void (*)(GAME::RenderDevice* device, HeadlessCounters* counters);
using HeadlessGetStateFunction = void (*)(GAME::RenderDevice* device, HeadlessState* state);
using HeadlessGetDrawCountFunction = unsigned (*)(GAME::RenderDevice* device);
// False when `index` is not below the draw count.
using HeadlessGetDrawFunction = bool (*)(GAME::RenderDevice* device, unsigned index, HeadlessDrawRecord* record);
// Keep (non-zero) or not (zero, the default) the indices and vertices each
// draw read, for tests that inspect them; copying them costs more than the
// rest of a draw.
using HeadlessSetDrawRecordingFunction = void (*)(GAME::RenderDevice* device, int record);
// Clears the draw records and the constant uploads.
using HeadlessClearDrawLogFunction = void (*)(GAME::RenderDevice* device);
using HeadlessGetConstantUploadCountFunction = unsigned (*)(GAME::RenderDevice* device);
// False when `index` is not below the upload count.
using HeadlessGetConstantUploadFunction = bool (*)(GAME::RenderDevice* device, unsigned index,
                                                   HeadlessConstantUpload* upload);

} // extern "C"
