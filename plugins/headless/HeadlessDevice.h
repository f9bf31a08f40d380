/*
 * Answers the engine's rendering calls from ordinary memory instead of a graphics card. Simple
 * setters write straight into m_state, buffer and target bindings are held as pointers, and
 * created objects are entered in tables that the later lookups and destroy calls consult. A draw
 * reads the bound sources, checks them and appends an entry to m_drawLog together with a copy of
 * m_state. The control methods change the answers through the knobs and read back counters, state
 * and logs. Bindings do not own what they point at, so an object has to be unbound before it is
 * deleted.
 */
#pragma once

#include "graphics/RenderDevice.h"
#include "plugins/headless/HeadlessBuffers.h"
#include "plugins/headless/HeadlessControl.h"
#include "plugins/headless/HeadlessWarnings.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace GAME::Headless {

// Only pointers and references to these two types appear below, so the full definitions are needed
// just by the source files that look inside them.
class HeadlessSurface;
class HeadlessTexture;

// A render device without a graphics card: every device object lives in
// memory, every call is checked and every state tracked, draw calls are
// counted and recorded, and render targets can be read back. Objects may be
// created and destroyed from the resource loader as well as from the frame
// thread (a lock guards the object tables); everything else belongs to the
// thread that drives the frame.
class HeadlessDevice : public RenderDevice
{
public:
    HeadlessDevice(Engine* engine, int flag);
    ~HeadlessDevice() override;

    bool Initialize() override;
    bool IsInitialized() const override { return m_initialized; }
    void GetSupportedDisplayModes(std::vector<RenderDisplayMode>& modes) override;
    void BeginPerfEvent(char const* name) override;
    void EndPerfEvent() override;
    RenderSurface* CreatePrimarySurface(EWindow* window, RenderDeviceSettings const& settings) override;
    RenderSurface* GetPrimarySurface() override;
    RenderSurface* CreateTextureSurface(int width, int height, RenderTexture const* depthTexture,
                                        RenderTextureFormat color) override;
    RenderSurface* CreateTextureSurface(int width, int height, RenderTextureFormat color, RenderTextureFormat depth,
                                        bool lockable) override;
    void DestroySurface(RenderSurface*& surface) override;
    void SetGammaRamp(float brightness, float contrast, float gamma) override;
    void GetGammaRamp(float& brightness, float& contrast, float& gamma) const override;
    // The capability queries that return a literal, like this one, do not depend on the knobs, so
    // changing the knobs leaves these answers alone.
    bool SupportsDepthRenderTargets() override { return true; }
    bool HasDepthSurface() override;
    RenderSurface* GetDepthSurface() override;
    bool Supports16bitColorWithDepth() override { return true; }
    bool SupportsFormat(int format) override;
    int GetMaxTextureSize() override;
    bool SupportsNonPowerOfTwoTextures() override { return true; }
    int GetMaxAnisotropy() override { return 16; }
    int GetMultisampleLevels() override { return 8; }
    void SetRenderTarget(int index, RenderSurface* surface) override;
    void SetDepthTarget(RenderSurface* surface) override;
    char const* GetStatsText() override;
    RenderSurface* GetRenderTarget(int index) override;
    // Width and height come from the stored device settings, not from the bound render target, so
    // binding a smaller texture surface does not change them.
    int GetWidth() override { return m_settings.width; }
    int GetHeight() override { return m_settings.height; }
    bool BeginFrame() override;
    void EndFrame() override;
    void PresentSurface(RenderSurface* surface) override;
    void SetViewport(Viewport const& viewport) override;
    // Returns a reference to the live member. A caller that wants to restore the viewport later
    // has to copy it, because the reference shows each later change.
    Viewport const& GetViewport() override { return m_viewport; }
    void SetClippingRect(Rect const& rect) override;
    void SetClearColor(Color const& color) override;
    // Clears only the flag in the tracked state, which the next logged draw then copies.
    void DisableClippingRect() override { m_state.scissor = 0; }
    void Clear(unsigned flags, float depth) override;
    RenderVertexBuffer* CreateVertexBuffer(unsigned bytes, void const* data, unsigned flags) override;
    void DestroyVertexBuffer(RenderVertexBuffer*& buffer) override;
    RenderDynamicVertexBuffer* CreateDynamicVertexBuffer(unsigned bytes) override;
    void DestroyDynamicVertexBuffer(RenderDynamicVertexBuffer*& buffer) override;
    RenderDynamicIndexBuffer* CreateDynamicIndexBuffer(unsigned bytes) override;
    void DestroyDynamicIndexBuffer(RenderDynamicIndexBuffer*& buffer) override;
    RenderVertexDeclaration* CreateVertexDeclaration(RenderVertexElement const* elements, unsigned count) override;
    void DestroyVertexDeclaration(RenderVertexDeclaration*& declaration) override;
    RenderIndexBuffer* CreateIndexBuffer(unsigned indexCount, unsigned bytesPerIndex, void const* data,
                                         unsigned flags) override;
    void DestroyIndexBuffer(RenderIndexBuffer*& buffer) override;
    RenderStateBlock CreateStateBlock(std::string const& styleName) override;
    void DestroyStateBlock(RenderStateBlock& block) override;
    RenderVertexShader* CreateVertexShader(std::string const& shaderFileName, void const* code,
                                           unsigned bytes) override;
    void DestroyVertexShader(RenderVertexShader*& shader) override;
    RenderPixelShader* CreatePixelShader(std::string const& shaderFileName, void const* code, unsigned bytes) override;
    void DestroyPixelShader(RenderPixelShader*& shader) override;
    unsigned GetTextureDataLength(void const* header, unsigned headerBytes, int reduction) override;
    RenderTexture* CreateTextureFromMemory(void const* dds, unsigned bytes, int reduction) override;
    int GetTextureFormatSize(int format) override;
    RenderTexture* CreateTexture(int width, int height, RenderTextureFormat format, void const* pixels,
                                 int usage) override;
    RenderTexture* CreateCompressedTexture(int format, int width, int height, void const* data,
                                           unsigned bytes) override;
    void DestroyTexture(RenderTexture*& texture) override;
    bool CanRetryTextureCreation() override { return m_textureFailureTransient; }
    void SetVertexShader(RenderVertexShader* shader) override;
    void SetVertexShaderConstants(RenderShaderParameter const* parameter, int registerIndex, int registerCount,
                                  void const* data, unsigned count) override;
    void SetPixelShader(RenderPixelShader* shader) override;
    void SetPixelShaderConstants(RenderShaderParameter const* parameter, int registerIndex, int registerCount,
                                 void const* data, unsigned count) override;
    void SetTexture(Name const& sampler, int index, RenderTexture const* texture) override;
    RenderTexture const* GetTexture(int index) override;
    void SetClippingPlane(int index, Plane const& plane) override;
    void ClearClippingPlane(int index) override;
    void DrawIndexedPrimitive(RenderPrimitiveType type, int firstIndex, int vertexCount, int primitiveCount,
                              int baseVertex, int minIndex) override;
    // Setters of this kind just store the value: nothing is validated and no earlier draw is
    // affected, because each log entry holds its own copy of the state.
    void EnableWireframe(bool enable) override { m_state.wireframe = enable; }
    void SetDepthFunc(int32_t func) override { m_state.depthFunc = func; }
    void SetAlphaFunc(int32_t func) override { m_state.alphaFunc = func; }
    // The float parameter repeats the base class signature, here as in EnableAlphaTest and
    // EnableStencil. With another type the override specifier would make the compiler reject the
    // method.
    void SetCullMode(float mode) override { m_state.cullMode = mode; }
    void EnableAlphaToCoverage(bool enable) override { m_state.alphaToCoverage = enable; }
    void SetStencilFunc(int32_t func) override { m_state.stencilFunc = func; }
    void SetStencilRef(int32_t ref) override { m_state.stencilRef = ref; }
    void SetStencilMask(int32_t mask) override { m_state.stencilMask = mask; }
    void SetDepthBias(float bias, bool constant) override;
    void EnableAlphaBlend(bool enable) override { m_state.alphaBlend = enable; }
    void EnableDepthTest(bool enable) override { m_state.depthTest = enable; }
    void SetRenderSwitch(bool enable) override { m_state.renderSwitch = enable; }
    void EnableDepthWrite(bool enable) override { m_state.depthWrite = enable; }
    void EnableAlphaTest(float enable) override { m_state.alphaTest = enable; }
    void EnableStencil(float enable) override { m_state.stencil = enable; }
    void SetSrcBlend(RenderBlendFactor factor) override { m_state.srcBlend = factor; }
    // The cast turns the stored value back into the enum type the interface returns.
    RenderBlendFactor GetSrcBlend() override { return static_cast<RenderBlendFactor>(m_state.srcBlend); }
    void SetDstBlend(RenderBlendFactor factor) override { m_state.dstBlend = factor; }
    RenderBlendFactor GetDstBlend() override { return static_cast<RenderBlendFactor>(m_state.dstBlend); }
    void SetBlendFactor(float r, float g, float b, float a) override;
    void SetAlphaRef(int32_t ref) override { m_state.alphaRef = ref; }
    void SetSamplerState(int sampler, int state, int value) override;
    int GetSamplerState(int sampler, int state) override;
    void SetVertexBuffer(int stream, RenderVertexBuffer* buffer, unsigned offset, unsigned stride) override;
    void SetVertexDeclaration(RenderVertexDeclaration* declaration) override;
    void SetIndexBuffer(RenderIndexBuffer* buffer) override;
    void ApplyStateBlock(RenderStateBlock block) override;
    void SetStencilOps(int32_t pass, int32_t fail, int32_t depthFail) override;
    void SetColorWriteMask(unsigned mask) override { m_state.colorWriteMask = mask; }
    int GetStateBlockCount() override;
    // Grows by the primitive count of executed draws only, so refused draws and draws beyond the
    // limit add nothing.
    int GetFaceCount() override { return m_counters.faces; }
    // Counts each draw as it arrives, before any check, so it includes refused draws and those the
    // limit suppresses.
    int GetDrawCallCount() override { return m_counters.drawCalls; }
    // A negative limit means no limit and 0 suppresses every draw. With a limit of 10, the
    // eleventh counted draw returns without being executed or logged.
    void SetDrawCallLimit(int limit) override { m_drawCallLimit = limit; }
    void SetDebugAlpha(bool enable) override { m_state.debugAlpha = enable; }
    void SetDebugPixelShaders(bool enable) override { m_state.debugPixelShaders = enable; }
    void SetDebugTextures(bool enable) override { m_state.debugTextures = enable; }
    void SetDebugCullPixels(bool enable) override { m_state.debugCullPixels = enable; }
    int GetDrawCallLimit() override { return m_drawCallLimit; }
    unsigned GetFreeVideoMemory() override;
    // Answers taken from m_knobs are read at the time of the call, so new knobs take effect with
    // the next query.
    unsigned GetVideoMemorySize() override { return m_knobs.videoMemoryBytes; }
    char const* GetAdapterName() override { return "Headless"; }
    // The pointer belongs to m_lastDraw and can dangle once another executed draw assigns the
    // string, so callers that keep the name must copy it. The style and object names below behave
    // alike.
    char const* GetDebugShaderName() override { return m_lastDraw.shaderName.c_str(); }
    char const* GetDebugStyleName() override { return m_lastDraw.styleName.c_str(); }
    unsigned GetDebugSortOrder() override { return m_lastDraw.sortOrder; }
    unsigned GetDebugPass() override { return m_lastDraw.pass; }
    char const* GetDebugObjectName() override { return m_lastDraw.objectName.c_str(); }
    void GetDebugRenderStates(RenderStateSnapshot& snapshot) override;
    void SetDebugInfo(char const* objectName, unsigned sortOrder, unsigned pass) override;
    int GetDebugTextLineCount() override;
    char const* GetDebugTextLine(int index) override;
    void ClearDebugTextLines() override { m_debugLines.clear(); }
    void SetDebugCullPrimitives(bool enable) override { m_state.debugCullPrimitives = enable; }
    int GetGPUClass() override { return m_knobs.gpuClass; }
    unsigned GetDeviceId() override { return m_knobs.deviceId; }
    float GetTexelOffset() override { return m_knobs.texelOffset; }
    // Any nonzero knob value reports the device as lost, for as long as the knob keeps that value.
    bool DeviceLost() override { return m_knobs.deviceLost != 0; }
    bool ResetDevice(RenderDeviceSettings const& settings) override;
    bool ReadFrameBuffer(Pixel* out, int width, int height) override;

    // Called by the dynamic buffers when they are bound.
    void BindDynamicVertices(int stream, HeadlessDynamicVertexBuffer* buffer, unsigned stride);
    void BindDynamicIndices(HeadlessDynamicIndexBuffer* buffer);
    HeadlessWarnings& GetWarnings() { return m_warnings; }

    // The control interface.
    Engine* GetCreateEngine() const { return m_engine; }
    int GetCreateFlag() const { return m_createFlag; }
    HeadlessKnobs const& GetKnobs() const { return m_knobs; }
    // Replaces the whole set, including what is left of the index lock failure count. To change
    // one knob, copy GetKnobs, edit the copy and pass it back.
    void SetKnobs(HeadlessKnobs const& knobs) { m_knobs = knobs; }
    // True, counting it off, while the knobs ask for failing index locks.
    bool TakeDynamicIndexLockFailure()
    {
        // With the knob at 2, two calls return true and bring it to 0, and the third returns
        // false. A zero or negative value never fails a lock and is not decremented.
        if (m_knobs.failDynamicIndexLocks <= 0)
            return false;
        --m_knobs.failDynamicIndexLocks;
        return true;
    }
    void SetDisplayModes(RenderDisplayMode const* modes, unsigned count);
    // Returns a snapshot by value. The live object counts and the count of invalid calls are
    // filled in at this moment, so they are current only in the returned copy.
    HeadlessCounters GetCounters();
    // A reference to the live state, which later setters change under the caller. The state a
    // particular draw saw is in its record.
    HeadlessState const& GetState() const { return m_state; }
    // The log stops growing at its cap, so this can be smaller than the number of executed draws.
    unsigned GetDrawRecordCount() const { return static_cast<unsigned>(m_drawLog.size()); }
    // False, with the record untouched, when the index is past the end. On success the record's
    // pointers lead into the log entry, so they must not be used after ClearDrawLog.
    bool GetDrawRecord(unsigned index, HeadlessDrawRecord& record) const;
    // Switches only the copying of index and vertex data. Executed draws are logged with their
    // state and names either way, until the log is full.
    void SetDrawRecording(bool record) { m_recordDraws = record; }
    void ClearDrawLog()
    {
        // Frees the entries that records from GetDrawRecord point into, and makes room again in a
        // full log. The constant uploads go with them, so both logs start over together.
        m_drawLog.clear();
        m_constantLog.clear();
    }
    // Refers to the live log, so ClearDrawLog empties what the caller sees and invalidates
    // pointers to its elements.
    std::vector<HeadlessConstantUpload> const& GetConstantUploads() const { return m_constantLog; }

private:
    // One logged draw with the storage behind it. The vectors and strings own the data, and
    // GetDrawRecord points a copy of the record at them.
    struct DrawEntry
    {
        // The data and name pointers in this stored record are not filled in when the draw is
        // logged; only the copy made by GetDrawRecord has them.
        HeadlessDrawRecord record{};
        std::vector<uint32_t> indices;
        // Holds one vertex per index in draw order, not one per distinct vertex: indices 0, 1, 2,
        // 2 with a stride of 32 take 128 bytes, and vertex 2 appears twice.
        std::vector<uint8_t> vertices;
        // Laid out like the vertices of stream 0 but with the stride of stream 1. Empty when the
        // declaration does not read that stream.
        std::vector<uint8_t> stream1Vertices;
        std::string styleName;
        std::string objectName;
    };
    // Names are copied rather than referenced, so the debug getters still answer after the shader
    // or style of that draw is gone.
    struct LastDraw
    {
        std::string shaderName;
        std::string styleName;
        std::string objectName;
        unsigned sortOrder = 0;
        unsigned pass = 0;
    };
    struct IndexSource
    {
        // Null means that nothing is bound. Draws test this before they use the other fields.
        void const* object = nullptr;
        BufferView view;
        // Zero until a buffer is bound, and used as a divisor, which is why the null test on the
        // object has to come first.
        unsigned bytesPerIndex = 0;
        // Set when the source is a dynamic buffer, whose lock is checked.
        HeadlessDynamicIndexBuffer const* dynamic = nullptr;
    };
    struct VertexSource
    {
        void const* object = nullptr;
        BufferView view;
        // In bytes from the start of the view. Vertex v begins at offset + v * stride.
        size_t offset = 0;
        // Bytes from one vertex to the next. A draw treats zero as an unbound stream and is
        // refused.
        unsigned stride = 0;
        // Set only for a dynamic buffer; a draw that reads this stream while the buffer is locked
        // is refused.
        HeadlessDynamicVertexBuffer const* dynamic = nullptr;
    };

    // Counts and logs a call refused for its arguments.
    void Refuse(char const* what);
    // Enters a new object in its table.
    template <typename Base, typename Object> Base* Track(std::unordered_set<Base*>& table, Object* object);
    // True for null and for objects of the table; refuses anything else.
    template <typename Base> bool IsKnown(std::unordered_set<Base*> const& table, Base* object, char const* what);
    // Deletes an object of the table after `forget` has unbound it, refuses
    // an unknown one, and nulls the holder's pointer either way.
    template <typename Base, typename Forget>
    void DestroyTracked(std::unordered_set<Base*>& table, Base*& object, char const* what, Forget forget);
    HeadlessTexture* FindTexture(RenderTexture const* texture);
    HeadlessSurface* FindSurface(RenderSurface const* surface);
    // Stage 0 is the vertex stage, 1 the pixel stage.
    void RecordConstants(int stage, RenderShaderParameter const* parameter, int registerIndex, int registerCount,
                         void const* data, unsigned count);
    HeadlessSurface* MakeSurface(int width, int height, int color, int depth, HeadlessTexture* sharedDepth);
    RenderTexture* AddTexture(HeadlessTexture* texture, char const* what);
    // The Forget methods drop bindings to an object that is about to be deleted. Without them a
    // later Clear or draw would follow a dangling pointer.
    void ForgetSurface(HeadlessSurface* surface);
    void ForgetTexture(HeadlessTexture const* texture);
    void ForgetVertexSource(void const* buffer);
    void ForgetIndexSource(void const* buffer);
    // Fills the primary surface's size into the viewport.
    void ResetViewport();
    void FillColor(HeadlessTexture& texture);
    void FillDepth(HeadlessTexture& texture, float depth, bool clearDepth, bool clearStencil);
    // False when the bound indices do not hold `count` from `firstIndex`.
    bool HasIndices(int firstIndex, uint32_t count) const;
    // Does no range check of its own; HasIndices must have accepted the range first. The position
    // counts indices, not bytes.
    uint32_t ReadIndex(size_t position) const;
    void SetStreamState(int stream);
    // Updates the last draw's names and, unless the log is full, records the
    // draw with what `entry` holds of its data.
    void RememberDraw(RenderPrimitiveType type, int firstIndex, int vertexCount, int primitiveCount, int baseVertex,
                      int minIndex, uint32_t indexCount, int streams, DrawEntry&& entry, bool outsideRange);

    // First, so that it outlives every object that warns through it.
    HeadlessWarnings m_warnings;
    Engine* m_engine;
    int m_createFlag;
    bool m_initialized = false;
    HeadlessKnobs m_knobs{};
    std::vector<RenderDisplayMode> m_displayModes;
    // Has no lock, so it may be changed only on the frame thread.
    HeadlessCounters m_counters{};
    // Copied whole into each logged draw, so a field added to the structure is recorded without
    // further code.
    HeadlessState m_state{};
    RenderDeviceSettings m_settings{};
    Viewport m_viewport{};
    float m_gamma[3] = {0.5f, 0.5f, 1.0f};
    int m_drawCallLimit = -1;
    // Textures are also made on the resource loader's thread.
    std::atomic<bool> m_textureFailureTransient{false};
    // Kept apart from m_counters because that structure is not synchronised. GetCounters loads
    // this value into the snapshot's invalidCalls.
    std::atomic<int32_t> m_invalidCalls{0};

    HeadlessSurface* m_primary = nullptr;
    // Null entries are allowed and skipped by Clear. The surfaces are not owned through these
    // pointers.
    HeadlessSurface* m_renderTargets[kHeadlessRenderTargetCount] = {};
    HeadlessSurface* m_depthTarget = nullptr;
    // Streams 0 and 1.
    static constexpr int kVertexStreams = 2;
    // Stream 1 may stay bound while a declaration ignores it; draws then neither check nor copy
    // it.
    VertexSource m_vertexSources[kVertexStreams];
    IndexSource m_indexSource;
    HeadlessVertexDeclaration* m_declaration = nullptr;

    // Recursive, so a method that holds the lock can call another one that takes it. With a plain
    // mutex the same thread would deadlock.
    mutable std::recursive_mutex m_objectsLock;
    // Keyed by the interface pointer the engine holds, so that a foreign
    // pointer is never cast before it is found.
    std::unordered_map<RenderTexture const*, HeadlessTexture*> m_textures;
    std::unordered_map<RenderSurface const*, HeadlessSurface*> m_surfaces;
    std::unordered_set<RenderVertexBuffer*> m_vertexBuffers;
    std::unordered_set<RenderIndexBuffer*> m_indexBuffers;
    std::unordered_set<RenderDynamicVertexBuffer*> m_dynamicVertexBuffers;
    std::unordered_set<RenderDynamicIndexBuffer*> m_dynamicIndexBuffers;
    std::unordered_set<RenderVertexDeclaration*> m_declarations;
    std::unordered_set<RenderVertexShader*> m_vertexShaders;
    std::unordered_set<RenderPixelShader*> m_pixelShaders;
    std::unordered_map<RenderStateBlock, std::string> m_stateBlocks;
    RenderStateBlock m_nextStateBlock = 1;

    std::string m_currentStyle;
    // Acts as a stack: the last entry names a draw when no debug object name is set, and the size
    // is reported as the event depth.
    std::vector<std::string> m_perfEvents;
    // Takes precedence over the perf events as the object name of a draw; empty means fall back to
    // them.
    std::string m_debugObjectName;
    unsigned m_debugSortOrder = 0;
    unsigned m_debugPass = 0;
    LastDraw m_lastDraw;
    // A deque does not move its elements when it grows at the end, so pointers handed out by
    // GetDrawRecord survive later draws. In a vector, growth would move the entries and with them
    // the characters of short strings.
    std::deque<DrawEntry> m_drawLog;
    bool m_recordDraws = false;
    std::vector<HeadlessConstantUpload> m_constantLog;
    std::vector<std::string> m_debugLines;
    std::string m_statsText;
};

} // namespace GAME::Headless
