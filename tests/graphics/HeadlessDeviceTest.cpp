/*
 * Drives a render device that keeps its results in memory through its ordinary interface, then
 * checks what it did through a control object that gives out counters, state and recorded draws.
 * Most tests follow one path: create resources, bind them, draw or clear, compare the record with
 * the source data, and destroy what was made. They share one device, so SetUp opens a new frame
 * and notes the count of refused calls, and TearDown unbinds what a test may have left. Anything
 * else a test changes, such as knobs, blending or live textures, it must put back itself, since
 * later tests compare absolute values. The tests at the end that need a fresh device or its whole
 * life make their own.
 */
#include "graphics/RenderDevice.h"

#include "core/Color.h"
#include "core/Name.h"
#include "core/Plane.h"
#include "core/Rect.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderShaders.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "graphics/RenderVertexDeclaration.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/HeadlessControl.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace GAME {
namespace {

// One device for the whole suite: the device table never gives entries back.
class HeadlessDevice : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. The device is 64 by 32, which the viewport
    // test reads back, so a change of size must be made in both places.
    static void SetUpTestSuite()
    {
        s_device = new GAME::Test::ScopedHeadlessDevice(64, 32);
        // Without this the records hold state and counts but null index and vertex pointers, and
        // the tests that read a draw's vertices would read through null.
        s_device->Control().SetDrawRecording(s_device->Get(), true);
    }
    static void TearDownTestSuite()
    {
        delete s_device;
        s_device = nullptr;
    }

    // An ASSERT that fails here skips the test body, but TearDown still runs; m_device is then
    // null or already usable. The draw limit is lifted before the frame opens, and -1 means no
    // limit.
    void SetUp() override
    {
        ASSERT_NE(s_device->Get(), nullptr);
        ASSERT_NE(s_device->GetPrimarySurface(), nullptr);
        m_device = s_device->Get();
        m_device->SetDrawCallLimit(-1);
        ASSERT_TRUE(m_device->BeginFrame());
        // The count of invalid calls runs on for the life of the device, so tests work with the
        // difference from here. The invalid draw calls and the recorded draws are compared as
        // absolute numbers instead, because they start from zero with the frame.
        m_invalidBefore = Counters().invalidCalls;
    }

    // Puts the shared device back to a state with nothing bound. It also serves tests that stopped
    // at a failed ASSERT and so never came to their own destroy calls.
    void TearDown() override
    {
        // SetUp may have stopped before there was a device.
        if (m_device == nullptr)
            return;
        // The device outlives the test: what one test names must not reach
        // the next in a shuffled run.
        m_device->SetDebugInfo(nullptr, 0, 0);
        m_device->SetIndexBuffer(nullptr);
        m_device->SetVertexBuffer(0, nullptr, 0, 0);
        m_device->SetVertexBuffer(1, nullptr, 0, 0);
        m_device->SetVertexDeclaration(nullptr);
        // Setting a render target also sets the viewport to the size of that target, so this
        // brings back the 64 by 32 viewport that the next test may expect.
        m_device->SetRenderTarget(0, s_device->GetPrimarySurface());
        // The suite shares its device: a debug name set by one test would
        // name the draws of the next.
        m_device->SetDebugInfo(nullptr, 0, 0);
        m_device->EndFrame();
    }

    GAME::Test::HeadlessControl const& Control() const { return s_device->Control(); }
    // A copy taken at the moment of the call: ask again after each step rather than keep one, or
    // the numbers will be out of date.
    HeadlessCounters Counters() const { return Control().GetCounters(m_device); }
    // Refused calls since SetUp. A test that provokes refusals on purpose either expects their
    // number here or moves m_invalidBefore on by that number and then expects zero.
    int NewInvalidCalls() const { return Counters().invalidCalls - m_invalidBefore; }

    // Static because the suite functions that make and delete it have no test object; it owns the
    // device.
    static GAME::Test::ScopedHeadlessDevice* s_device;
    // Borrowed from s_device for the length of one test, and null until SetUp has found a device.
    RenderDevice* m_device = nullptr;
    int m_invalidBefore = 0;
    // A new one for each test, as the fixture object is, while the device is older than it.
    GAME::Test::RecordingEngine m_engine;
};

GAME::Test::ScopedHeadlessDevice* HeadlessDevice::s_device = nullptr;

// The basic 24-byte vertex: position, colour bytes b, g, r, a, texture coordinates.
struct BasicVertex
{
    // The members stand in the order in which kBasicVertexElements describes them, since the bytes
    // of this struct go into vertex buffers as they are.
    float x, y, z;
    uint8_t b, g, r, a;
    float u, v;
};
// 12 bytes of position, 4 of colour and 8 of texture coordinates. Any padding would move the later
// members away from where the declaration, whose stride is also 24, reads them.
static_assert(sizeof(BasicVertex) == 24);

// Turns colour parts from 0 to 1 into bytes and puts them in b, g, r, a order: Color(1, 0, 0, 1)
// is stored as 0, 0, 255, 255. The depth is fixed at 0.5, as no test here depends on it.
BasicVertex MakeVertex(float x, float y, float u, float v, Color const& color)
{
    return {x, y, 0.5f, ToColorByte(color.b), ToColorByte(color.g), ToColorByte(color.r), ToColorByte(color.a), u, v};
}

// Follows one draw from creation to record. The record holds one vertex for each index, in index
// order, so the four vertices of the quad come back as six, and entry i must equal
// quad[indices[i]].
TEST_F(HeadlessDevice, TexturedQuadThroughDeclarationAndIndexBufferRecordsItsVertices)
{
    Color const white(1, 1, 1, 1);
    BasicVertex const quad[4] = {
        MakeVertex(0, 0, 0, 0, white),
        MakeVertex(10, 0, 1, 0, Color(1, 0, 0, 1)),
        MakeVertex(0, 10, 0, 1, Color(0, 1, 0, 0.5f)),
        MakeVertex(10, 10, 1, 1, white),
    };
    // Two triangles sharing the edge between vertices 1 and 2. The indices are not in rising
    // order, so a record that copied the vertices straight through would be noticed.
    uint16_t const indices[6] = {0, 1, 2, 2, 1, 3};
    RenderVertexDeclaration* declaration = m_device->CreateVertexDeclaration(kBasicVertexElements, 3);
    RenderVertexBuffer* vertices = m_device->CreateVertexBuffer(sizeof(quad), quad, 0);
    // Six indices of two bytes each: the first argument is a count, not a size in bytes, unlike
    // that of CreateVertexBuffer.
    RenderIndexBuffer* indexBuffer = m_device->CreateIndexBuffer(6, 2, indices, 0);
    uint32_t const texels[4] = {0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0xffffffffu};
    RenderTexture* texture = m_device->CreateTexture(2, 2, RTF_A8R8G8B8, texels, 4);
    // Not a real shader: the device has only to accept the bytes and remember the name. The last
    // four are zero.
    uint8_t const code[8] = {'c', 'o', 'd', 'e'};
    RenderPixelShader* pixelShader = m_device->CreatePixelShader("shaders/quad.ssh", code, sizeof(code));
    RenderStateBlock block = m_device->CreateStateBlock("postRenderStyle");
    ASSERT_TRUE(declaration && vertices && indexBuffer && texture && pixelShader && block);
    EXPECT_EQ(declaration->GetStride(), 24u);

    Name const sampler = Name::Create("diffuseTexture");
    m_device->SetVertexDeclaration(declaration);
    m_device->SetVertexBuffer(0, vertices, 0, sizeof(BasicVertex));
    m_device->SetIndexBuffer(indexBuffer);
    m_device->SetTexture(sampler, 0, texture);
    m_device->SetPixelShader(pixelShader);
    m_device->ApplyStateBlock(block);
    m_device->EnableAlphaBlend(true);
    // The event must be open when the draw is made, as its name becomes the object name of the
    // record.
    m_device->BeginPerfEvent("quad object");
    // In order: first index 0, 4 vertices, 2 primitives, base vertex 0, lowest index 0. Two
    // triangles of a list read 2 * 3 = 6 indices.
    m_device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, 4, 2, 0, 0);
    m_device->EndPerfEvent();

    EXPECT_EQ(m_device->GetDrawCallCount(), 1);
    EXPECT_EQ(m_device->GetFaceCount(), 2);
    ASSERT_EQ(Control().GetDrawCount(m_device), 1u);
    HeadlessDrawRecord const draw = Control().GetDraw(m_device, 0);
    EXPECT_EQ(draw.primitiveType, RPT_TRIANGLE_LIST);
    EXPECT_EQ(draw.primitiveCount, 2);
    ASSERT_EQ(draw.indexCount, 6u);
    ASSERT_EQ(draw.stride, sizeof(BasicVertex));
    EXPECT_FALSE(draw.outsideVertexRange);
    for (uint32_t i = 0; i < draw.indexCount; ++i) {
        EXPECT_EQ(draw.indices[i], indices[i]);
        BasicVertex read;
        // The record gives plain bytes, so each vertex is copied out before its members are read;
        // a cast would rely on alignment that a byte pointer does not promise.
        std::memcpy(&read, draw.vertices + i * draw.stride, sizeof(read));
        BasicVertex const& want = quad[indices[i]];
        EXPECT_EQ(read.x, want.x) << i;
        EXPECT_EQ(read.y, want.y) << i;
        EXPECT_EQ(read.u, want.u) << i;
        EXPECT_EQ(read.v, want.v) << i;
        // Compares all four colour bytes in one go, which works because b, g, r and a lie next to
        // each other from b on.
        EXPECT_EQ(std::memcmp(&read.b, &want.b, 4), 0) << i;
    }
    BasicVertex second;
    // Entry 1 comes from index 1, the red vertex, and entry 2 below from index 2, the
    // half-transparent green one. Naming the bytes shows that red is in r and not swapped with b.
    std::memcpy(&second, draw.vertices + 1 * draw.stride, sizeof(second));
    EXPECT_EQ(second.r, 255);
    EXPECT_EQ(second.g, 0);
    BasicVertex third;
    std::memcpy(&third, draw.vertices + 2 * draw.stride, sizeof(third));
    EXPECT_EQ(third.a, 128); // 0.5 * 255 rounded to the nearest integer

    EXPECT_EQ(draw.state.textures[0], texture);
    // The record keeps the digest of the sampler's name rather than the Name itself, so that is
    // what can be compared.
    EXPECT_EQ(draw.state.textureNames[0], sampler.GetDigest());
    EXPECT_EQ(draw.state.pixelShader, pixelShader);
    EXPECT_EQ(draw.state.vertexDeclaration, declaration);
    EXPECT_EQ(draw.state.alphaBlend, 1);
    EXPECT_STREQ(draw.styleName, "postRenderStyle");
    EXPECT_STREQ(draw.objectName, "quad object");
    EXPECT_STREQ(m_device->GetDebugShaderName(), "shaders/quad.ssh");
    EXPECT_STREQ(m_device->GetDebugStyleName(), "postRenderStyle");
    EXPECT_STREQ(m_device->GetDebugObjectName(), "quad object");

    float const tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The address only has to be recognisable: the check below compares the recorded pointer and
    // reads nothing through it.
    auto const* parameter = reinterpret_cast<RenderShaderParameter const*>(&sampler);
    m_device->SetPixelShaderConstants(parameter, 3, 1, tint, 1);
    // The last argument is the number of elements, and here it is 0, so the call is refused and
    // leaves no upload behind. Only the pixel shader upload above is recorded.
    m_device->SetVertexShaderConstants(parameter, -1, 4, tint, 0);
    std::vector<HeadlessConstantUpload> const uploads = Control().GetConstantUploads(m_device);
    ASSERT_EQ(uploads.size(), 1u) << "an upload of no elements is refused";
    EXPECT_EQ(uploads[0].stage, 1);
    EXPECT_EQ(uploads[0].parameter, parameter);
    EXPECT_EQ(uploads[0].registerIndex, 3);
    // The record holds the caller's pointer, not a copy of the four floats, so it is good only
    // while tint lives. The first word is kept as raw bits: 0.25f is 0x3e800000.
    EXPECT_EQ(uploads[0].data, tint);
    EXPECT_EQ(uploads[0].firstWord, std::bit_cast<uint32_t>(0.25f));
    // Takes the refused upload out of the count, so that the next line shows nothing else was
    // refused.
    m_invalidBefore += 1;
    EXPECT_EQ(NewInvalidCalls(), 0);

    // TearDown does not touch blending, so the shared device would carry it into the next test.
    m_device->EnableAlphaBlend(false);
    m_device->DestroyStateBlock(block);
    m_device->DestroyPixelShader(pixelShader);
    m_device->DestroyTexture(texture);
    m_device->DestroyIndexBuffer(indexBuffer);
    m_device->DestroyVertexBuffer(vertices);
    m_device->DestroyVertexDeclaration(declaration);
    // Each Destroy call takes the variable itself and clears it, so the caller is not left with a
    // stale handle or pointer.
    EXPECT_EQ(block, 0u);
    EXPECT_EQ(pixelShader, nullptr);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(indexBuffer, nullptr);
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(declaration, nullptr);
    // A destroyed binding is forgotten, so a later draw is refused instead of
    // reading freed memory.
    m_device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, 4, 2, 0, 0);
    // Counted from the start of this frame: the complete draw above was accepted, and only this
    // one, with its buffers gone, is refused.
    EXPECT_EQ(Counters().invalidDrawCalls, 1);
}

// The vertex range a draw declares is counted from its base vertex, as its
// indices are: a draw of indices 0 to 2 from base vertex 4 uses vertices 4
// to 6 and declares the range 0 to 2.
TEST_F(HeadlessDevice, TheDeclaredVertexRangeIsCountedFromTheBaseVertex)
{
    // One draw of indices 0, 1 and 2 with the range it declares: the lowest index and the number
    // of vertices from there on, both before the base vertex is added. The flag tells whether some
    // index lies outside that range.
    struct RangeCase
    {
        int baseVertex;
        int minIndex;
        int vertexCount;
        bool outside;
    };
    // With lowest index 1 and 2 vertices the range is 1 to 2, so index 0 is outside; with 0 and 2
    // it is 0 to 1, so index 2 is. Base vertex 5 uses vertices 5 to 7, the last of the eight.
    RangeCase const cases[] = {
        {0, 0, 3, false}, {4, 0, 3, false}, {5, 0, 3, false}, {4, 1, 2, true}, {4, 0, 2, true}, {0, 0, 2, true},
    };
    BasicVertex vertices[8];
    for (int i = 0; i < 8; ++i)
        vertices[i] = MakeVertex(static_cast<float>(i), 0, 0, 0, Color(1, 1, 1, 1));
    uint16_t const indices[3] = {0, 1, 2};
    RenderVertexDeclaration* declaration = m_device->CreateVertexDeclaration(kBasicVertexElements, 3);
    RenderVertexBuffer* vertexBuffer = m_device->CreateVertexBuffer(sizeof(vertices), vertices, 0);
    RenderIndexBuffer* indexBuffer = m_device->CreateIndexBuffer(3, 2, indices, 0);
    ASSERT_TRUE(declaration && vertexBuffer && indexBuffer);
    m_device->SetVertexDeclaration(declaration);
    m_device->SetVertexBuffer(0, vertexBuffer, 0, sizeof(BasicVertex));
    m_device->SetIndexBuffer(indexBuffer);
    for (RangeCase const& c : cases) {
        // Draws pile up within the frame, so the record of the next one stands at the number
        // counted before it.
        size_t const before = Control().GetDrawCount(m_device);
        m_device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, c.vertexCount, 1, c.baseVertex, c.minIndex);
        ASSERT_EQ(Control().GetDrawCount(m_device), before + 1) << c.baseVertex << " " << c.minIndex;
        // A wrong range is only marked in the record. The draw is still made, because the vertices
        // it really uses are inside the buffer.
        EXPECT_EQ(Control().GetDraw(m_device, before).outsideVertexRange != 0, c.outside)
            << "base " << c.baseVertex << ", min " << c.minIndex << ", count " << c.vertexCount;
    }
    EXPECT_EQ(NewInvalidCalls(), 0);
    m_device->DestroyIndexBuffer(indexBuffer);
    m_device->DestroyVertexBuffer(vertexBuffer);
    m_device->DestroyVertexDeclaration(declaration);
}

// The dynamic buffers are rings: a lock takes the next free stretch, and one that does not fit
// behind the last starts again at the front. The vertex ring has room for 5 vertices, the index
// ring for 10 indices of 4 bytes.
TEST_F(HeadlessDevice, SuccessiveDynamicLocksGiveCoherentStartPositions)
{
    RenderDynamicVertexBuffer* vertices = m_device->CreateDynamicVertexBuffer(5 * sizeof(BasicVertex));
    RenderDynamicIndexBuffer* indices = m_device->CreateDynamicIndexBuffer(10 * 4);
    ASSERT_TRUE(vertices && indices);
    EXPECT_EQ(vertices->GetSize(), 5 * sizeof(BasicVertex));
    EXPECT_EQ(indices->GetSize(), 40u);

    // Indices: 4 at 0, 4 at 4, then 4 do not fit behind 8 and wrap to 0.
    int const expectedStarts[] = {0, 4, 0, 4};
    uint32_t* previous = nullptr;
    for (int start : expectedStarts) {
        uint32_t* written = indices->Lock(4);
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(indices->GetLockedStart(), start);
        if (previous) {
            // The difference counts indices, not bytes. Going from start 0 to 4 moves the pointer
            // by 4, and wrapping from 4 to 0 moves it by -4, so the pointer and GetLockedStart
            // must tell the same story.
            EXPECT_EQ(written - previous, start == 0 ? -4 : 4);
        }
        previous = written;
        indices->Unlock();
    }
    // Eleven indices are more than the whole ring of ten, so no wrapping can make room.
    EXPECT_EQ(indices->Lock(11), nullptr);

    // Two batches through the same dynamic buffers: each draw sees its own data.
    for (int batch = 0; batch < 2; ++batch) {
        auto* quad = static_cast<BasicVertex*>(vertices->Lock(2 * sizeof(BasicVertex)));
        ASSERT_NE(quad, nullptr);
        // The x of both vertices is the batch number, which tells later whose data a draw has
        // read.
        quad[0] = MakeVertex(float(batch), 0, 0, 0, Color());
        quad[1] = MakeVertex(float(batch), 1, 0, 0, Color());
        vertices->Unlock();
        // Binds the stretch locked last, so index 0 means the first vertex of this batch and the
        // draw can keep base vertex 0. The second batch starts 48 bytes in.
        vertices->Bind(0, sizeof(BasicVertex));
        uint32_t* line = indices->Lock(2);
        ASSERT_NE(line, nullptr);
        // The line runs backwards, so the first recorded vertex must be vertex 1, whose y is 1. In
        // plain order a draw that ignored its indices would pass unseen.
        line[0] = 1;
        line[1] = 0;
        indices->Unlock();
        indices->Bind();
        // GetLockedStart still answers after Unlock. The draw needs it because the earlier locks
        // have moved the index ring on from its front.
        m_device->DrawIndexedPrimitive(RPT_LINE_LIST, indices->GetLockedStart(), 2, 1, 0, 0);
    }
    ASSERT_EQ(Control().GetDrawCount(m_device), 2u);
    for (unsigned batch = 0; batch < 2; ++batch) {
        HeadlessDrawRecord const draw = Control().GetDraw(m_device, batch);
        ASSERT_EQ(draw.indexCount, 2u);
        BasicVertex first;
        std::memcpy(&first, draw.vertices, sizeof(first));
        EXPECT_EQ(first.x, float(batch));
        EXPECT_EQ(first.y, 1.0f) << "index 1 first";
        // Two vertices of 24 bytes for each batch: the offset is 0 for the first and 48 for the
        // second.
        EXPECT_EQ(draw.state.vertexOffset, batch * 2 * sizeof(BasicVertex));
    }
    // A lock while locked is refused; the buffer stays usable after Unlock.
    ASSERT_NE(vertices->Lock(sizeof(BasicVertex)), nullptr);
    // The lock taken just above is still open, so this one gives null although there would be room
    // for it.
    EXPECT_EQ(vertices->Lock(sizeof(BasicVertex)), nullptr);
    vertices->Unlock();
    // Six vertices are 144 bytes and the ring holds 120.
    EXPECT_EQ(vertices->Lock(6 * sizeof(BasicVertex)), nullptr);

    m_device->DestroyDynamicVertexBuffer(vertices);
    m_device->DestroyDynamicIndexBuffer(indices);
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(indices, nullptr);
}

// Shows that a static buffer takes a copy when it is made, and that draws reaching outside the
// buffers are turned away before anything is recorded.
TEST_F(HeadlessDevice, StaticBuffersKeepTheirData)
{
    std::vector<uint8_t> bytes(48);
    // Gives 0, 3, 6 up to 141, so no two bytes are alike and a read from a wrong offset cannot
    // match by chance.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 3);
    std::vector<uint8_t> const original = bytes;
    uint16_t indexData[3] = {2, 0, 1};
    RenderVertexBuffer* vertices = m_device->CreateVertexBuffer(48, bytes.data(), 0);
    RenderIndexBuffer* indices = m_device->CreateIndexBuffer(3, 2, indexData, 0);
    ASSERT_TRUE(vertices && indices);
    // The sources are overwritten once the buffers exist; a buffer that had only kept the pointers
    // would now show the zeros and the 7.
    bytes.assign(bytes.size(), 0);
    indexData[0] = 7;
    EXPECT_EQ(std::memcmp(vertices->Lock(), original.data(), original.size()), 0);
    vertices->Unlock();
    EXPECT_EQ(static_cast<uint16_t const*>(indices->Lock())[0], 2);
    indices->Unlock();
    // Three indices of two bytes.
    EXPECT_EQ(indices->GetVideoMemoryUsage(), 6u);

    // The 48 bytes are used as three vertices of 16 bytes. No vertex declaration is bound, so the
    // stride given here decides.
    m_device->SetVertexBuffer(0, vertices, 0, 16);
    m_device->SetIndexBuffer(indices);
    m_device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, 3, 1, 0, 0);
    HeadlessDrawRecord const draw = Control().GetDraw(m_device, 0);
    ASSERT_EQ(draw.indexCount, 3u);
    // The first index is 2, so the first recorded vertex is the one that starts at byte 2 * 16 =
    // 32.
    EXPECT_EQ(std::memcmp(draw.vertices, original.data() + 32, 16), 0);

    // Past either buffer: refused, nothing read.
    m_device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 1, 3, 1, 0, 0);
    // Base vertex 5 moves the indices 2, 0, 1 to vertices 7, 5, 6 of a buffer that holds three.
    m_device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, 3, 1, 5, 0);
    // Three times this count does not fit in 32 bits, so a check that multiplied in that width
    // could wrap to a small number and let the draw through.
    m_device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, 3, 0x7fffffff, 0, 0);
    // A first index before the start of the buffer, which a check of the upper end alone would
    // pass.
    m_device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, -3, 3, 1, 0, 0);
    EXPECT_EQ(Counters().invalidDrawCalls, 4);
    EXPECT_EQ(Control().GetDrawCount(m_device), 1u);
    // The refused draws count as invalid calls as well, so the two bindings below are measured
    // from here.
    int const refusedBefore = NewInvalidCalls();
    // A stride far above the 2048 bytes that the device takes, and on the next line a stream other
    // than 0 and 1.
    m_device->SetVertexBuffer(0, vertices, 0, 1u << 30);
    m_device->SetVertexBuffer(2, vertices, 0, 16);
    EXPECT_EQ(NewInvalidCalls(), refusedBefore + 2);
    EXPECT_EQ(Control().GetState(m_device).vertexStride, 16u) << "the earlier binding stays";

    m_device->DestroyVertexBuffer(vertices);
    m_device->DestroyIndexBuffer(indices);
}

// Grass-like geometry: 32-byte vertices in stream 0 and per-vertex offsets
// of 8 bytes in stream 1, read through a declaration naming both.
TEST_F(HeadlessDevice, SecondStreamIsReadWhereTheDeclarationNamesIt)
{
    // Stream 0 adds up to 12 + 12 + 8 = 32 bytes a vertex and stream 1 to 8, the strides that are
    // bound below.
    RenderVertexElement const twoStreams[] = {{0, RVU_POSITION, RVT_FLOAT3},
                                              {0, RVU_NORMAL, RVT_FLOAT3},
                                              {0, RVU_TEXCOORD0, RVT_FLOAT2},
                                              {1, RVU_TEXCOORD1, RVT_FLOAT2}};
    std::vector<uint8_t> blades(4 * 32);
    for (size_t i = 0; i < blades.size(); ++i)
        blades[i] = static_cast<uint8_t>(i);
    float const offsets[4][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    uint16_t const indices[6] = {0, 1, 2, 2, 1, 3};
    RenderVertexDeclaration* declaration = m_device->CreateVertexDeclaration(twoStreams, 4);
    RenderVertexDeclaration* basic = m_device->CreateVertexDeclaration(kBasicVertexElements, 3);
    RenderVertexBuffer* vertices = m_device->CreateVertexBuffer(static_cast<unsigned>(blades.size()), blades.data(), 0);
    // Holds only the first two pairs of offsets, while the indices go up to 3.
    RenderVertexBuffer* tooFew = m_device->CreateVertexBuffer(2 * 8, offsets, 0);
    RenderDynamicVertexBuffer* offsetBuffer = m_device->CreateDynamicVertexBuffer(64 * 8);
    RenderIndexBuffer* indexBuffer = m_device->CreateIndexBuffer(6, 2, indices, 0);
    ASSERT_TRUE(declaration && basic && vertices && tooFew && offsetBuffer && indexBuffer);
    // Where the offsets land in the ring: not at its start.
    ASSERT_NE(offsetBuffer->Lock(3 * 8), nullptr);
    // These 24 bytes only move the ring on, so the offsets land at byte 24. The recorded
    // stream1Offset shows whether the draw took that into account.
    offsetBuffer->Unlock();
    void* written = offsetBuffer->Lock(sizeof(offsets));
    ASSERT_NE(written, nullptr);
    std::memcpy(written, offsets, sizeof(offsets));

    m_device->SetVertexDeclaration(declaration);
    m_device->SetVertexBuffer(0, vertices, 0, 32);
    m_device->SetIndexBuffer(indexBuffer);
    // The buffer is bound while still locked. The binding is accepted and only the draw is
    // refused, so after Unlock the same binding serves without another Bind.
    offsetBuffer->Bind(1, 8);
    m_device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, 4, 2, 0, 0);
    EXPECT_EQ(Counters().invalidDrawCalls, 1) << "drawn from a locked offset buffer";
    offsetBuffer->Unlock();
    m_device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, 4, 2, 0, 0);
    ASSERT_EQ(Control().GetDrawCount(m_device), 1u);
    HeadlessDrawRecord const draw = Control().GetDraw(m_device, 0);
    ASSERT_EQ(draw.indexCount, 6u);
    EXPECT_EQ(draw.stride, 32u);
    ASSERT_EQ(draw.stream1Stride, 8u);
    ASSERT_NE(draw.stream1Vertices, nullptr);
    for (uint32_t i = 0; i < draw.indexCount; ++i) {
        // Both streams are expanded by the same indices, so entry i of each must belong to the
        // same source vertex.
        EXPECT_EQ(std::memcmp(draw.vertices + i * 32, blades.data() + indices[i] * 32, 32), 0) << i;
        EXPECT_EQ(std::memcmp(draw.stream1Vertices + i * 8, offsets[indices[i]], 8), 0) << i;
    }
    EXPECT_EQ(draw.state.stream1Buffer, offsetBuffer);
    EXPECT_EQ(draw.state.stream1Offset, 3u * 8);
    EXPECT_EQ(draw.state.stream1Stride, 8u);

    // Offsets for only two of the four vertices: refused, nothing read.
    m_device->SetVertexBuffer(1, tooFew, 0, 8);
    m_device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, 4, 2, 0, 0);
    EXPECT_EQ(Counters().invalidDrawCalls, 2);
    // A declaration of stream 0 alone leaves stream 1 unread, however short.
    m_device->SetVertexDeclaration(basic);
    m_device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, 4, 2, 0, 0);
    ASSERT_EQ(Control().GetDrawCount(m_device), 2u);
    // Record 1, because the refused draws between the two good ones left no record.
    HeadlessDrawRecord const plain = Control().GetDraw(m_device, 1);
    EXPECT_EQ(plain.stream1Stride, 0u);
    EXPECT_EQ(plain.stream1Vertices, nullptr);
    // A declaration that reads stream 1 with nothing bound there.
    m_device->SetVertexDeclaration(declaration);
    m_device->SetVertexBuffer(1, nullptr, 0, 0);
    m_device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, 4, 2, 0, 0);
    EXPECT_EQ(Counters().invalidDrawCalls, 3);
    m_invalidBefore += 3; // the three refused draws
    EXPECT_EQ(NewInvalidCalls(), 0) << "both streams bind without a refusal";
    RenderVertexElement const thirdStream[] = {{2, RVU_TEXCOORD1, RVT_FLOAT2}};
    // A declaration can name streams 0 and 1 only, so one that names stream 2 is refused as a
    // whole and counts as one invalid call.
    EXPECT_EQ(m_device->CreateVertexDeclaration(thirdStream, 1), nullptr);
    EXPECT_EQ(NewInvalidCalls(), 1);

    m_device->SetVertexDeclaration(nullptr);
    m_device->DestroyVertexDeclaration(declaration);
    m_device->DestroyVertexDeclaration(basic);
    m_device->DestroyVertexBuffer(vertices);
    m_device->DestroyVertexBuffer(tooFew);
    m_device->DestroyDynamicVertexBuffer(offsetBuffer);
    m_device->DestroyIndexBuffer(indexBuffer);
}

// Checks that a limit stops draws from being executed but not from being counted, with the same
// five calls made in a new frame for each limit.
TEST_F(HeadlessDevice, DrawCallAndFaceCountsFollowTheLimit)
{
    uint16_t const indices[6] = {0, 1, 2, 2, 1, 3};
    // Made without data: the test looks at counts, never at what the vertices hold.
    RenderVertexBuffer* vertices = m_device->CreateVertexBuffer(4 * 24, nullptr, 0);
    RenderIndexBuffer* indexBuffer = m_device->CreateIndexBuffer(6, 2, indices, 0);
    ASSERT_TRUE(vertices && indexBuffer);
    m_device->SetVertexBuffer(0, vertices, 0, 24);
    m_device->SetIndexBuffer(indexBuffer);

    struct LimitCase
    {
        int limit;
        int executed;
    };
    // A limit of -1 lets all five calls through and 0 none; 9 is more than there are calls and
    // changes nothing.
    LimitCase const cases[] = {{-1, 5}, {0, 0}, {2, 2}, {5, 5}, {9, 5}};
    for (LimitCase const& c : cases) {
        m_device->SetDrawCallLimit(c.limit);
        // Starts the counts again from zero, so each case can be compared with plain numbers
        // rather than differences.
        ASSERT_TRUE(m_device->BeginFrame());
        for (int i = 0; i < 5; ++i) {
            m_device->SetDebugInfo("object", i, 0);
            // Two triangles need six indices as a list but four as a strip. Both give two faces,
            // so the face count does not depend on which calls the limit lets through.
            m_device->DrawIndexedPrimitive(i % 2 ? RPT_TRIANGLE_STRIP : RPT_TRIANGLE_LIST, 0, 4, 2, 0, 0);
        }
        // Every call counts; only executed ones draw faces.
        EXPECT_EQ(m_device->GetDrawCallCount(), 5) << c.limit;
        EXPECT_EQ(m_device->GetFaceCount(), 2 * c.executed) << c.limit;
        EXPECT_EQ(Control().GetDrawCount(m_device), unsigned(c.executed)) << c.limit;
        if (c.executed > 0) {
            // Each call sets its own number as sort order first, and only an executed draw takes
            // it over: with a limit of 2 the answer is 1, although number 4 was set last.
            EXPECT_EQ(m_device->GetDebugSortOrder(), unsigned(c.executed - 1)) << "the last executed call";
        }
        m_device->EndFrame();
    }
    m_device->SetDrawCallLimit(-1);
    m_device->DestroyVertexBuffer(vertices);
    m_device->DestroyIndexBuffer(indexBuffer);
}

// Walks textures through their life: locking, writing, copying with clipping, refused creations,
// and the memory figures before and after.
TEST_F(HeadlessDevice, TexturesLockUpdateAndCopy)
{
    std::vector<uint8_t> alpha(1024, 7);
    RenderTexture* glyphs = m_device->CreateTexture(32, 32, RTF_A8, alpha.data(), 3);
    ASSERT_NE(glyphs, nullptr);
    int pitch = 0;
    uint8_t* data = glyphs->Lock(&pitch, 0);
    ASSERT_NE(data, nullptr);
    // One byte a texel and no padding, so a row is 32 bytes and the last texel is byte 1023.
    EXPECT_EQ(pitch, 32);
    EXPECT_EQ(data[1023], 7);
    glyphs->Unlock();

    RenderTexture* small = m_device->CreateTexture(2, 2, RTF_A8R8G8B8, nullptr, 0);
    RenderTexture* large = m_device->CreateTexture(4, 4, RTF_A8R8G8B8, nullptr, 8);
    ASSERT_TRUE(small && large);
    // 4 * 4 texels of 4 bytes. The last argument of CreateTexture decides about the system memory
    // figure: the texture made with 0 reports its 16 bytes, the one made with 8 reports none.
    EXPECT_EQ(large->GetVideoMemoryUsage(), 64u);
    EXPECT_EQ(small->GetSystemMemoryUsage(), 16u);
    EXPECT_EQ(large->GetSystemMemoryUsage(), 0u);
    uint32_t const pixels[4] = {1, 2, 3, 4};
    // Zero for width, height and pitch means the whole texture from closely packed rows.
    small->Update(reinterpret_cast<uint8_t const*>(pixels), 0, 0, 0, 0, 0);
    std::vector<uint32_t> zero(16, 0);
    large->Update(reinterpret_cast<uint8_t const*>(zero.data()), 0, 0, 0, 0, 0);
    // Copied with its corner at (3, 1): only the first column fits.
    large->CopyFrom(small, 3, 1);
    data = large->Lock(&pitch, 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(pitch, 16);
    uint32_t texels[16];
    std::memcpy(texels, data, sizeof(texels));
    large->Unlock();
    // The small texture holds 1, 2 above 3, 4. Its 1 lands at column 3 of row 1, which is texel 1
    // * 4 + 3 = 7, and its 3 one row below at 11. The 2 and 4 would fall in column 4 and are cut
    // off.
    uint32_t const expected[16] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(texels[i], expected[i]) << i;
    // A texture of another format is not copied.
    large->CopyFrom(glyphs, 0, 0);
    // A copy between formats leaves a line in the log but is not counted among the invalid calls.
    EXPECT_EQ(NewInvalidCalls(), 0);
    EXPECT_TRUE(m_engine.Logged("CopyFrom"));

    // Creation gives null for a side of zero, for a format the device does not know, and for a
    // side too large.
    EXPECT_EQ(m_device->CreateTexture(0, 4, RTF_A8R8G8B8, nullptr, 0), nullptr);
    EXPECT_EQ(m_device->CreateTexture(4, 4, static_cast<RenderTextureFormat>(99), nullptr, 0), nullptr);
    EXPECT_EQ(m_device->CreateTexture(100000, 4, RTF_A8R8G8B8, nullptr, 0), nullptr);
    // An image of 8 by 8 is 2 by 2 blocks of 4 by 4 texels. At 8 bytes a block that is 32 bytes,
    // enough for format 0; at 16 bytes a block format 2 needs 64.
    std::vector<uint8_t> blocks(8 * 4);
    RenderTexture* compressed = m_device->CreateCompressedTexture(0, 8, 8, blocks.data(), 32);
    EXPECT_NE(compressed, nullptr);
    EXPECT_EQ(m_device->CreateCompressedTexture(2, 8, 8, blocks.data(), 32), nullptr) << "DXT5 needs 64 bytes";
    EXPECT_EQ(m_device->CreateCompressedTexture(3, 8, 8, blocks.data(), 32), nullptr);

    // Measured just before one texture goes, so the difference is that texture's 4 * 4 * 4 bytes
    // and nothing else.
    unsigned const freeBefore = m_device->GetFreeVideoMemory();
    m_device->DestroyTexture(large);
    EXPECT_EQ(m_device->GetFreeVideoMemory(), freeBefore + 64);
    m_device->DestroyTexture(small);
    m_device->DestroyTexture(glyphs);
    m_device->DestroyTexture(compressed);
    EXPECT_EQ(glyphs, nullptr);
    // An absolute count on the shared device: a texture left behind by another test would show up
    // here.
    EXPECT_EQ(Counters().liveTextures, 0);
}

// Passes its arguments to the shared writer by position, so their order must stay that of the
// layout's members. The last one is zero except for the cube map case.
std::vector<uint8_t> MakeDds(uint32_t width, uint32_t height, uint32_t levels, uint32_t pixelFlags, uint32_t fourCC,
                             uint32_t bitCount, uint32_t bytesPerPixel, uint32_t caps2 = 0)
{
    return GAME::Test::MakeDds({width, height, levels, pixelFlags, fourCC, bitCount, bytesPerPixel, caps2});
}

TEST_F(HeadlessDevice, TexturesFromDdsWithReducedLevels)
{
    // 8x4, 4x2 and 2x1 of four bytes: 128 + 32 + 8 bytes after the header.
    std::vector<uint8_t> dds = MakeDds(8, 4, 3, 0x41, 0, 32, 4);
    // The levels are stored from the largest to the smallest, so leaving out the top ones still
    // means reading to the end. That is why the length below is the same for every reduction.
    ASSERT_EQ(dds.size(), 296u);
    for (int reduction : {0, 1, 2, 5})
        EXPECT_EQ(m_device->GetTextureDataLength(dds.data(), 128, reduction), 296u) << reduction;
    // The header is 128 bytes, the magic included. With one byte less there is nothing to work
    // from, and the answer is 0.
    EXPECT_EQ(m_device->GetTextureDataLength(dds.data(), 127, 0), 0u);

    dds.insert(dds.end(), 20, 0xee); // what follows the image is not read
    // A reduction skips that many levels from the top. One that goes past the last level stops
    // there, so 9 gives the same 2 by 1 image as 2, and a negative one skips nothing.
    struct ReductionCase
    {
        int reduction;
        int width;
        int height;
        // The writer fills each level with its own number, from 1 for the largest, so this byte
        // tells which level the texture was made from.
        uint8_t fill;
    };
    for (ReductionCase const& c :
         {ReductionCase{0, 8, 4, 1}, {1, 4, 2, 2}, {2, 2, 1, 3}, {9, 2, 1, 3}, {-1, 8, 4, 1}}) {
        RenderTexture* texture = m_device->CreateTextureFromMemory(dds.data(), unsigned(dds.size()), c.reduction);
        ASSERT_NE(texture, nullptr) << c.reduction;
        EXPECT_EQ(texture->GetWidth(), c.width);
        EXPECT_EQ(texture->GetHeight(), c.height);
        EXPECT_EQ(texture->GetFormat(), RTF_A8R8G8B8);
        int pitch = 0;
        uint8_t const* texels = texture->Lock(&pitch, 0);
        ASSERT_NE(texels, nullptr);
        EXPECT_EQ(texels[0], c.fill);
        // The last byte of the level, checked with the first, so that a level copied short or from
        // a shifted start is noticed.
        EXPECT_EQ(texels[pitch * c.height - 1], c.fill);
        texture->Unlock();
        m_device->DestroyTexture(texture);
    }

    // Every truncation is refused without reading past the end.
    for (size_t length = 0; length < 296; ++length) {
        // A copy of exactly that length, so the bytes after the cut are not in the buffer at all
        // and a read past it cannot find valid data by luck.
        std::vector<uint8_t> const cut(dds.begin(), dds.begin() + length);
        EXPECT_EQ(m_device->CreateTextureFromMemory(cut.data(), unsigned(length), 0), nullptr) << length;
    }
    // The data was bad, and trying again with the same bytes could not help. Callers use this
    // answer to tell such a failure from one worth repeating.
    EXPECT_FALSE(m_device->CanRetryTextureCreation());

    // The number is the text DXT1 read as a little-endian word. The image has 4 by 4 blocks of 8
    // bytes, which the next line adds as zeros behind the header.
    std::vector<uint8_t> dxt1 = MakeDds(16, 16, 1, 0x4, 0x31545844, 0, 0);
    dxt1.resize(128 + 4 * 4 * 8, 0);
    RenderTexture* compressed = m_device->CreateTextureFromMemory(dxt1.data(), unsigned(dxt1.size()), 0);
    ASSERT_NE(compressed, nullptr);
    EXPECT_EQ(compressed->GetFormat(), RTF_DXT1);
    m_device->DestroyTexture(compressed);

    struct Hostile
    {
        char const* what;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> badMagic = dds;
    // The fourth byte of the magic, which is a space in a valid file.
    badMagic[3] = 'X';
    std::vector<uint8_t> tooManyLevels = dds;
    // Byte 28 starts the number of levels. An 8 by 4 image can have four at most: 8 by 4, 4 by 2,
    // 2 by 1 and 1 by 1.
    tooManyLevels[28] = 40;
    std::vector<uint8_t> hugeSize = dds;
    // Height and width are the two words from byte 12 on. With all bits set, their product
    // overflows 32 bits, so the size has to be checked before it is multiplied out.
    std::memset(hugeSize.data() + 12, 0xff, 8);
    // The first three differ from the image accepted above in one field each, so that field is the
    // reason for the refusal. The 0x200 in the last argument marks a cube map, and 0x30315844
    // spells DX10.
    Hostile const hostile[] = {
        {"bad magic", badMagic},
        {"too many levels", tooManyLevels},
        {"huge size", hugeSize},
        {"zero width", MakeDds(0, 4, 1, 0x41, 0, 32, 4)},
        {"cube map", MakeDds(4, 4, 1, 0x41, 0, 32, 4, 0x200)},
        {"unknown format", MakeDds(4, 4, 1, 0x4, 0x30315844, 0, 4)},
    };
    for (Hostile const& h : hostile)
        EXPECT_EQ(m_device->CreateTextureFromMemory(h.data.data(), unsigned(h.data.size()), 0), nullptr) << h.what;
    EXPECT_EQ(Counters().liveTextures, 0);
}

// Makes surfaces with and without depth, clears one and reads it back, and copies part of it.
// Reads and copies that cannot be done return false and are not counted as invalid calls.
TEST_F(HeadlessDevice, SurfacesClearReadAndCopy)
{
    RenderSurface* surface = m_device->CreateTextureSurface(16, 8, RTF_A8R8G8B8, RTF_D24S8, false);
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(surface->GetDepthTexture(), nullptr);
    // This form takes an existing depth texture instead of a depth format, so two surfaces with
    // different colour formats use the same depth.
    RenderSurface* sharing = m_device->CreateTextureSurface(16, 8, surface->GetDepthTexture(), RTF_R32F);
    ASSERT_NE(sharing, nullptr);
    EXPECT_EQ(sharing->GetDepthTexture(), surface->GetDepthTexture());
    // The shared depth is 16 wide and cannot serve a surface of 32. The next two calls put a depth
    // format in the colour place and a colour format in the depth place.
    EXPECT_EQ(m_device->CreateTextureSurface(32, 8, surface->GetDepthTexture(), RTF_A8R8G8B8), nullptr);
    EXPECT_EQ(m_device->CreateTextureSurface(16, 8, RTF_D24S8, RTF_NONE, false), nullptr);
    EXPECT_EQ(m_device->CreateTextureSurface(16, 8, RTF_A8R8G8B8, RTF_A8R8G8B8, false), nullptr);

    m_device->SetRenderTarget(0, surface);
    m_device->SetDepthTarget(surface);
    // Nothing here sets a viewport: binding the target did, and it took the target's size.
    EXPECT_EQ(m_device->GetViewport().width, 16);
    EXPECT_EQ(m_device->GetViewport().height, 8);
    m_device->SetClearColor(Color(1, 0.5f, 0, 1));
    m_device->Clear(RCF_COLOR | RCF_DEPTH | RCF_STENCIL, 1.0f);
    std::vector<uint8_t> pixels(16 * 8 * 4);
    ASSERT_TRUE(surface->ReadPixels(pixels.data(), 16, 8, RTF_A8R8G8B8));
    // Colour (1, 0.5, 0, 1) in memory order: blue 0, green 127.5 rounded to 128, red 255, alpha
    // 255.
    uint8_t const bgra[4] = {0, 128, 255, 255};
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], bgra[i % 4]) << i;
    int pitch = 0;
    uint8_t const* depth = surface->GetDepthTexture()->Lock(&pitch, 0);
    ASSERT_NE(depth, nullptr);
    uint32_t depthValue;
    std::memcpy(&depthValue, depth, 4);
    // Full depth is 24 set bits above the stencil byte, and the stencil was cleared to zero, which
    // gives 0xffffff00.
    EXPECT_EQ(depthValue, 0xffffffu << 8);
    surface->GetDepthTexture()->Unlock();
    // Reading does not convert: another format than the surface's fails, and so does an area wider
    // than the surface.
    EXPECT_FALSE(surface->ReadPixels(pixels.data(), 16, 8, RTF_R32F));
    EXPECT_FALSE(surface->ReadPixels(pixels.data(), 17, 8, RTF_A8R8G8B8));

    // The left half, stretched over an 4x4 target.
    RenderSurface* half = m_device->CreateTextureSurface(4, 4, RTF_A8R8G8B8, RTF_NONE, false);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->GetDepthTexture(), nullptr);
    // Position, then size: 8 of the 16 columns at full height, scaled down to half by the copy.
    Rect area(0, 0, 8, 8);
    EXPECT_TRUE(surface->Copy(half, &area, 0));
    std::vector<uint8_t> copied(4 * 4 * 4);
    ASSERT_TRUE(half->ReadPixels(copied.data(), 4, 4, RTF_A8R8G8B8));
    EXPECT_EQ(copied[2], 255);
    EXPECT_FALSE(surface->Copy(sharing, nullptr, 0)) << "only between surfaces of one format";

    m_device->SetRenderTarget(0, s_device->GetPrimarySurface());
    m_device->DestroySurface(half);
    // The surface that made the depth texture goes before the one that shares it, so the texture
    // must last until its second user is destroyed too.
    m_device->DestroySurface(surface);
    m_device->DestroySurface(sharing);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(Counters().liveSurfaces, 1); // the primary surface
    EXPECT_EQ(NewInvalidCalls(), 3);       // the three refused surfaces
}

// The bytes every clear leaves, pinned per format: colour targets of each
// colour format the surfaces take, depth targets of each depth format with
// depth, stencil or both cleared. Targets start filled with 0xab so that
// what a clear keeps shows as well as what it writes.
struct HeadlessClearCase
{
    // In each case one of the two formats is RTF_NONE. The test still binds a target of a default
    // format on that side and expects the clear to leave it alone.
    RenderTextureFormat color;
    RenderTextureFormat depth;
    unsigned flags;
    float depthValue;
    std::vector<uint8_t> pixel; // of the colour target, or of the depth target when there is no colour
};

// The floats as they lie in memory, one after the other, to be compared byte by byte with a
// cleared pixel.
std::vector<uint8_t> HeadlessClearFloatBytes(std::initializer_list<float> values)
{
    std::vector<uint8_t> bytes;
    for (float value : values) {
        uint8_t word[4];
        std::memcpy(word, &value, 4);
        bytes.insert(bytes.end(), word, word + 4);
    }
    return bytes;
}

// Writes through a lock, so the bytes are there before any clear. A failed ASSERT leaves only this
// helper; the test that called it goes on.
void HeadlessClearFill(RenderTexture* texture, uint8_t value)
{
    int pitch = 0;
    uint8_t* data = texture->Lock(&pitch, 0);
    ASSERT_NE(data, nullptr);
    std::memset(data, value, static_cast<size_t>(pitch) * texture->GetHeight());
    texture->Unlock();
}

// Every pixel of the top level equal to `pixel`.
void HeadlessClearExpect(RenderTexture* texture, std::vector<uint8_t> const& pixel, std::string const& what)
{
    int pitch = 0;
    uint8_t const* data = texture->Lock(&pitch, 0);
    ASSERT_NE(data, nullptr);
    // Rows must have no padding. The loop takes the expected byte from the position modulo the
    // pixel size, and bytes between the rows would put it out of step.
    ASSERT_EQ(static_cast<size_t>(pitch), pixel.size() * texture->GetWidth()) << what;
    size_t const bytes = static_cast<size_t>(pitch) * texture->GetHeight();
    size_t wrong = 0;
    size_t firstWrong = 0;
    for (size_t i = 0; i < bytes; ++i) {
        // The counter is raised only for a byte that differs, and the position is noted while it
        // is still zero. A broken clear thus gives one message with its first wrong byte instead
        // of hundreds.
        if (data[i] != pixel[i % pixel.size()] && wrong++ == 0)
            firstWrong = i;
    }
    texture->Unlock();
    EXPECT_EQ(wrong, 0u) << what << ": first wrong byte at " << firstWrong;
}

// For every case, fills a colour and a depth target with a known byte, clears with the flags of
// the case, and compares both targets, including the one that should not have changed.
TEST_F(HeadlessDevice, ClearsWriteTheBytesOfEachFormat)
{
    // The byte that every target starts with. Where it appears in an expected pixel, the clear
    // must have kept that byte.
    uint8_t const k = 0xab;
    // A third of the 24-bit maximum 0xffffff is 0x555555, and of the 16-bit maximum 0x5555, so all
    // depth bytes are alike. A quarter is not exact: 0.25 * 65535 is 16383.75, rounded to 0x4000.
    float const third = 1.0f / 3.0f;
    std::vector<HeadlessClearCase> const cases = {
        // Colour (0.2, 0.4, 0.6, 0.8): bytes 51, 102, 153, 204.
        {RTF_A8R8G8B8, RTF_NONE, RCF_COLOR, 0, {153, 102, 51, 204}},
        {RTF_X8R8G8B8, RTF_NONE, RCF_COLOR, 0, {153, 102, 51, 204}},
        {RTF_A8, RTF_NONE, RCF_COLOR, 0, {204}},
        {RTF_R32F, RTF_NONE, RCF_COLOR, 0, HeadlessClearFloatBytes({0.2f})},
        {RTF_A32B32G32R32F, RTF_NONE, RCF_COLOR, 0, HeadlessClearFloatBytes({0.2f, 0.4f, 0.6f, 0.8f})},
        // Formats the device keeps no colour for clear to zero.
        {RTF_R5G6B5, RTF_NONE, RCF_COLOR, 0, {0, 0}},
        {RTF_A16B16G16R16F, RTF_NONE, RCF_COLOR, 0, std::vector<uint8_t>(8, 0)},
        {RTF_R16F, RTF_NONE, RCF_COLOR, 0, {0, 0}},
        {RTF_G16R16F, RTF_NONE, RCF_COLOR, 0, {0, 0, 0, 0}},
        {RTF_A16B16G16R16, RTF_NONE, RCF_COLOR, 0, std::vector<uint8_t>(8, 0)},
        // Depth in the top 24 bits, stencil in the low byte.
        {RTF_NONE, RTF_D24S8, RCF_DEPTH | RCF_STENCIL, 0.25f, {0, 0, 0, 0x40}},
        {RTF_NONE, RTF_D24S8, RCF_DEPTH, 0.25f, {k, 0, 0, 0x40}},
        {RTF_NONE, RTF_D24S8, RCF_STENCIL, 0.25f, {0, k, k, k}},
        {RTF_NONE, RTF_D24S8, RCF_DEPTH, third, {k, 0x55, 0x55, 0x55}},
        {RTF_NONE, RTF_D24S8, RCF_DEPTH | RCF_STENCIL, 1.5f, {0, 0xff, 0xff, 0xff}},
        {RTF_NONE, RTF_D24S8, RCF_DEPTH, -1.0f, {k, 0, 0, 0}},
        {RTF_NONE, RTF_D16, RCF_DEPTH | RCF_STENCIL, 0.25f, {0, 0x40}},
        {RTF_NONE, RTF_D16, RCF_DEPTH, third, {0x55, 0x55}},
        {RTF_NONE, RTF_D16, RCF_STENCIL, 0.25f, {k, k}},
        {RTF_NONE, RTF_D16, RCF_DEPTH, 2.0f, {0xff, 0xff}},
        // A readable depth target keeps the depth as given, unclamped.
        {RTF_NONE, RTF_R32F, RCF_DEPTH, 0.25f, HeadlessClearFloatBytes({0.25f})},
        {RTF_NONE, RTF_R32F, RCF_DEPTH | RCF_STENCIL, 1.5f, HeadlessClearFloatBytes({1.5f})},
        {RTF_NONE, RTF_R32F, RCF_STENCIL, 0.25f, {k, k, k, k}},
    };
    m_device->SetClearColor(Color(0.2f, 0.4f, 0.6f, 0.8f));
    for (HeadlessClearCase const& c : cases) {
        std::string const what = "colour format " + std::to_string(c.color) + ", depth format " +
                                 std::to_string(c.depth) + ", flags " + std::to_string(c.flags) + ", depth " +
                                 std::to_string(c.depthValue);
        // An odd size, so that no clear gets by with whole rows of words.
        RenderSurface* colorSurface =
            m_device->CreateTextureSurface(13, 5, c.color != RTF_NONE ? c.color : RTF_A8R8G8B8, RTF_NONE, false);
        // The depth comes from a second surface, so each side can take any format regardless of
        // the other.
        RenderSurface* depthSurface =
            m_device->CreateTextureSurface(13, 5, RTF_A8, c.depth != RTF_NONE ? c.depth : RTF_D24S8, false);
        ASSERT_TRUE(colorSurface && depthSurface) << what;
        RenderTexture* color = colorSurface->GetTexture();
        RenderTexture* depth = depthSurface->GetDepthTexture();
        // Both targets are filled before they are bound and cleared; otherwise a kept byte could
        // not be told from one written by chance.
        HeadlessClearFill(color, k);
        HeadlessClearFill(depth, k);
        m_device->SetRenderTarget(0, colorSurface);
        m_device->SetDepthTarget(depthSurface);
        m_device->Clear(c.flags, c.depthValue);
        // The length must be the pixel size of the default format used for the unused side, since
        // the comparison checks the row length against it: 4 bytes for the colour target, and 4
        // for D24S8.
        std::vector<uint8_t> const untouchedColor(c.color == RTF_NONE ? 4 : 1, k);
        std::vector<uint8_t> const untouchedDepth(c.depth == RTF_D16 ? 2 : 4, k);
        HeadlessClearExpect(color, c.color != RTF_NONE ? c.pixel : untouchedColor, what + " (colour)");
        HeadlessClearExpect(depth, c.depth != RTF_NONE ? c.pixel : untouchedDepth, what + " (depth)");
        m_device->SetRenderTarget(0, s_device->GetPrimarySurface());
        // TearDown puts back the colour target only, so the depth target has to be restored here,
        // before its surface is destroyed.
        m_device->SetDepthTarget(s_device->GetPrimarySurface());
        m_device->DestroySurface(colorSurface);
        m_device->DestroySurface(depthSurface);
    }
    EXPECT_EQ(NewInvalidCalls(), 0);
}

// A clear is written out only when something looks at the bytes: every way
// of looking or writing afterwards must see the clear, and a clear that keeps
// part of each pixel must keep it from the clear before.
TEST_F(HeadlessDevice, ClearsSeenByEveryLaterReadAndWrite)
{
    RenderSurface* target = m_device->CreateTextureSurface(6, 4, RTF_A8R8G8B8, RTF_D24S8, false);
    RenderSurface* other = m_device->CreateTextureSurface(6, 4, RTF_A8R8G8B8, RTF_NONE, false);
    RenderSurface* small = m_device->CreateTextureSurface(3, 2, RTF_A8R8G8B8, RTF_NONE, false);
    ASSERT_TRUE(target && other && small);
    std::vector<uint8_t> const red = {0, 0, 255, 255};
    std::vector<uint8_t> const blue = {255, 0, 0, 255};

    m_device->SetRenderTarget(0, target);
    m_device->SetDepthTarget(target);
    m_device->SetClearColor(Color(0, 0, 1, 1));
    m_device->Clear(RCF_COLOR | RCF_DEPTH | RCF_STENCIL, 0.25f);
    // A stencil clear must ignore its depth argument, so the 0.5 leaves no trace. The depth clear
    // after it keeps the stencil byte, zero since the first clear, and sets the three bytes above
    // it.
    m_device->Clear(RCF_STENCIL, 0.5f);
    m_device->Clear(RCF_DEPTH, 1.0f);
    HeadlessClearExpect(target->GetDepthTexture(), {0, 0xff, 0xff, 0xff}, "depth, then stencil kept");
    // The colour was cleared to blue before. The copies must show the red of the latest clear and
    // not the earlier one.
    m_device->SetClearColor(Color(1, 0, 0, 1));
    m_device->Clear(RCF_COLOR, 1.0f);

    // A copy of a cleared surface, stretched or not, is that colour.
    EXPECT_TRUE(target->Copy(small, nullptr, 0));
    // The target is 6 by 4 and this one 3 by 2, so the copy had to be scaled; the texture copy
    // after it is between equal sizes.
    HeadlessClearExpect(small->GetTexture(), red, "stretched copy of a cleared surface");
    other->GetTexture()->CopyFrom(target->GetTexture(), 0, 0);
    HeadlessClearExpect(other->GetTexture(), red, "texture copy of a cleared surface");

    // Two pixels written over a clear: the rest stays cleared, and a copy
    // stretches what is there.
    m_device->SetRenderTarget(0, other);
    m_device->SetClearColor(Color(0, 0, 1, 1));
    m_device->Clear(RCF_COLOR, 1.0f);
    // One pixel at column 0 of row 0, and on the next line one at column 5 of row 3, the two
    // opposite corners. The 4 is the length of a source row in bytes.
    other->GetTexture()->Update(red.data(), 0, 0, 1, 1, 4);
    other->GetTexture()->Update(red.data(), 5, 3, 1, 1, 4);
    std::vector<uint8_t> pixels(6 * 4 * 4);
    ASSERT_TRUE(other->ReadPixels(pixels.data(), 6, 4, RTF_A8R8G8B8));
    for (size_t pixel = 0; pixel < 24; ++pixel) {
        // Pixel 23 is 3 * 6 + 5, the second corner written above.
        std::vector<uint8_t> const& expected = pixel == 0 || pixel == 23 ? red : blue;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pixels.begin() + pixel * 4)) << pixel;
    }
    EXPECT_TRUE(other->Copy(small, nullptr, 0));
    std::vector<uint8_t> stretched(3 * 2 * 4);
    ASSERT_TRUE(small->ReadPixels(stretched.data(), 3, 2, RTF_A8R8G8B8));
    // The pixel stands for four source pixels, of which only one is red, yet it must be pure red:
    // the scaling picks a source pixel and does not mix them.
    EXPECT_TRUE(std::equal(red.begin(), red.end(), stretched.begin())) << "the top-left pixel";
    EXPECT_TRUE(std::equal(blue.begin(), blue.end(), stretched.begin() + 4));

    m_device->SetRenderTarget(0, s_device->GetPrimarySurface());
    m_device->SetDepthTarget(s_device->GetPrimarySurface());
    m_device->DestroySurface(target);
    m_device->DestroySurface(other);
    m_device->DestroySurface(small);
    EXPECT_EQ(NewInvalidCalls(), 0);
}

TEST_F(HeadlessDevice, KnobsAnswerTheQueries)
{
    HeadlessKnobs knobs = Control().GetKnobs(m_device);
    // Kept to undo the changes at the end, since the other tests use the same device.
    HeadlessKnobs const saved = knobs;
    knobs.gpuClass = 3;
    knobs.deviceId = 0x1234;
    knobs.videoMemoryBytes = 1u << 20;
    knobs.texelOffset = 0.5f;
    // Knobs are written as a whole set, so the test changes a copy of the current ones; the knobs
    // it does not name keep their values.
    Control().SetKnobs(m_device, knobs);
    EXPECT_EQ(m_device->GetGPUClass(), 3);
    EXPECT_EQ(m_device->GetDeviceId(), 0x1234u);
    EXPECT_EQ(m_device->GetVideoMemorySize(), 1u << 20);
    EXPECT_LT(m_device->GetFreeVideoMemory(), 1u << 20) << "the primary surface takes some";
    EXPECT_EQ(m_device->GetTexelOffset(), 0.5f);

    std::vector<RenderDisplayMode> const modes = {{640, 480, 0, 60, 1}, {2560, 1440, 0, 144, 1}};
    Control().SetDisplayModes(m_device, modes);
    std::vector<RenderDisplayMode> reported;
    m_device->GetSupportedDisplayModes(reported);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1].width, 2560u);
    // The refresh rate is a fraction, and 144 over 1 is the fourth and fifth member of the mode.
    EXPECT_EQ(reported[1].refreshNumerator, 144u);
    Control().SetKnobs(m_device, saved);
}

TEST_F(HeadlessDevice, ClippingViewportAndGammaAreTracked)
{
    m_device->SetClippingPlane(1, Plane(Vec3(0, 1, 0), -2));
    HeadlessState state = Control().GetState(m_device);
    // One bit for each plane: plane 1 is bit 1, which is 2.
    EXPECT_EQ(state.clipPlaneMask, 2u);
    EXPECT_EQ(state.clipPlanes[1][1], 1.0f);
    // A plane is stored as its normal followed by its distance, so the -2 is the fourth number.
    EXPECT_EQ(state.clipPlanes[1][3], -2.0f);
    m_device->ClearClippingPlane(1);
    // There is no plane with this index. The call is refused and leaves the mask as it was, empty
    // after the line above.
    m_device->SetClippingPlane(6, Plane());
    EXPECT_EQ(Control().GetState(m_device).clipPlaneMask, 0u);
    EXPECT_EQ(NewInvalidCalls(), 1);

    m_device->SetClippingRect(Rect(1, 2, 30, 40));
    RenderStateSnapshot snapshot;
    m_device->GetDebugRenderStates(snapshot);
    EXPECT_TRUE(snapshot.scissor);
    EXPECT_EQ(snapshot.scissorWidth, 30.0f);
    // The height is reported as it was set, although 40 is more than the 32 rows of the target:
    // the rectangle is not cut to fit.
    EXPECT_EQ(snapshot.scissorHeight, 40.0f);
    m_device->DisableClippingRect();
    m_device->GetDebugRenderStates(snapshot);
    EXPECT_FALSE(snapshot.scissor);

    Viewport const saved = m_device->GetViewport();
    EXPECT_EQ(saved.width, 64);
    EXPECT_EQ(saved.height, 32);
    m_device->SetViewport({4, 5, 6, 7});
    EXPECT_EQ(m_device->GetViewport().y, 5);
    EXPECT_EQ(m_device->GetViewport().height, 7);
    // Later steps and tests count on the viewport of the full target.
    m_device->SetViewport(saved);

    m_device->SetGammaRamp(0.25f, 0.5f, 1.5f);
    float brightness = 0, contrast = 0, gamma = 0;
    m_device->GetGammaRamp(brightness, contrast, gamma);
    EXPECT_EQ(brightness, 0.25f);
    EXPECT_EQ(contrast, 0.5f);
    EXPECT_EQ(gamma, 1.5f);
    EXPECT_NE(std::string(m_device->GetStatsText()).find("draw calls"), std::string::npos);
}

// A device records every draw with its state and names, but the indices
// and vertices it read only once a test asks for them.
TEST(HeadlessDeviceRecording, DrawDataIsKeptOnlyWhenAskedFor)
{
    // Declared before the device and so destroyed after it, which keeps the engine there for
    // whatever the device still does at its end.
    GAME::Test::RecordingEngine engine;
    GAME::Test::ScopedHeadlessDevice device(8, 8);
    ASSERT_NE(device.GetPrimarySurface(), nullptr);
    GAME::Test::HeadlessControl const& control = device.Control();
    float const positions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    uint16_t const indices[3] = {2, 0, 1};
    RenderVertexBuffer* vertices = device->CreateVertexBuffer(sizeof(positions), positions, 0);
    RenderIndexBuffer* indexBuffer = device->CreateIndexBuffer(3, 2, indices, 0);
    ASSERT_TRUE(vertices && indexBuffer);
    ASSERT_TRUE(device->BeginFrame());
    device->SetVertexBuffer(0, vertices, 0, 12);
    device->SetIndexBuffer(indexBuffer);
    device->BeginPerfEvent("triangle");
    device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, 3, 1, 0, 0);
    // Recording can be switched within a frame and holds for the draws that follow. The draw
    // before this gets no data afterwards, and the one after it keeps its own when recording is
    // switched off again.
    control.SetDrawRecording(device.Get(), true);
    device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, 3, 1, 0, 0);
    control.SetDrawRecording(device.Get(), false);
    device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, 3, 1, 0, 0);
    device->EndPerfEvent();

    ASSERT_EQ(control.GetDrawCount(device.Get()), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        HeadlessDrawRecord const draw = control.GetDraw(device.Get(), i);
        EXPECT_STREQ(draw.objectName, "triangle") << i;
        // The counts are filled in even when no data was kept, so a reader must test the pointers
        // and not the counts before using the data.
        EXPECT_EQ(draw.indexCount, 3u) << i;
        EXPECT_EQ(draw.stride, 12u) << i;
        EXPECT_EQ(draw.state.vertexBuffer, vertices) << i;
        bool const kept = i == 1;
        EXPECT_EQ(draw.indices != nullptr, kept) << i;
        EXPECT_EQ(draw.vertices != nullptr, kept) << i;
        // The pointers are tested again because a failed EXPECT does not stop the test, and the
        // lines below would read through null.
        if (kept && draw.indices && draw.vertices) {
            EXPECT_EQ(draw.indices[0], 2u);
            EXPECT_EQ(std::memcmp(draw.vertices, positions[2], 12), 0);
        }
    }
    device->EndFrame();
    device->DestroyVertexBuffer(vertices);
    device->DestroyIndexBuffer(indexBuffer);
}

// A fault the engine makes every frame leaves one line in the log, and its
// count when the device goes, not a line a frame; every refusal still counts.
TEST(HeadlessDeviceWarnings, RepeatedWarningsAreLoggedOnceWithTheirCount)
{
    // Outlives both devices, so it receives the reports they make when they are destroyed, and its
    // counts add up over the two lives.
    GAME::Test::RecordingEngine engine;
    for (int life = 0; life < 2; ++life) {
        {
            GAME::Test::ScopedHeadlessDevice device(8, 8);
            ASSERT_NE(device.GetPrimarySurface(), nullptr);
            RenderDynamicVertexBuffer* vertices = device->CreateDynamicVertexBuffer(64);
            ASSERT_NE(vertices, nullptr);
            int const invalidBefore = device.Control().GetCounters(device.Get()).invalidCalls;
            for (int frame = 0; frame < 50; ++frame) {
                device->EndPerfEvent();
                // Goes through streams 2, 3 and 4 in turn, none of which exists, so the repeats
                // differ in their numbers but not in their kind.
                device->SetVertexBuffer(2 + frame % 3, nullptr, 0, 8);
                // The same fault with other numbers is a repeat too.
                EXPECT_EQ(vertices->Lock(100 + frame), nullptr);
            }
            // Two for each of the 50 frames, from the event and the stream. A refused lock answers
            // with null and is not counted among the invalid calls.
            EXPECT_EQ(device.Control().GetCounters(device.Get()).invalidCalls - invalidBefore, 100);
            // Each once in this life, besides the last life's line and report.
            EXPECT_EQ(engine.CountLogged("EndPerfEvent without BeginPerfEvent"), size_t(2 * life + 1));
            EXPECT_EQ(engine.CountLogged("SetVertexBuffer supports streams 0 and 1"), size_t(2 * life + 1));
            EXPECT_EQ(engine.CountLogged("dynamic vertex lock of"), size_t(2 * life + 1));
            // Reports come only when a device ends, three for each life before this one, and so
            // none during the first.
            EXPECT_EQ(engine.CountLogged("more like it"), size_t(3 * life));
            device->DestroyDynamicVertexBuffer(vertices);
        }
        // The device's end reports each repeated warning once, with its
        // count; the next device logs the same faults afresh.
        EXPECT_EQ(engine.CountLogged("EndPerfEvent without BeginPerfEvent (and 49 more like it)"), size_t(life + 1));
        EXPECT_EQ(engine.CountLogged("streams 0 and 1 with vertices up to 2048 bytes (and 49 more like it)"),
                  size_t(life + 1));
        // The report repeats the text of the first fault, so it names 100 bytes although the later
        // locks asked for up to 149.
        EXPECT_EQ(engine.CountLogged("dynamic vertex lock of 100 bytes refused (and 49 more like it)"),
                  size_t(life + 1));
    }
}

// Takes one device by hand from creation to destruction, because it needs the time before there is
// a primary surface. In between, surface creation fails twice, the device is lost, and a reset
// brings it back.
TEST(HeadlessDeviceLife, PrimarySurfaceFailuresLossAndReset)
{
    GAME::Test::RecordingEngine engine;
    GAME::Test::HeadlessControl control;
    RenderDevice* device = RenderDevice::Create("headless", false);
    ASSERT_NE(device, nullptr);
    HeadlessKnobs knobs = control.GetKnobs(device);
    // The number of creations that are to fail: the first two calls below give null and the third
    // succeeds.
    knobs.failPrimarySurfaces = 2;
    control.SetKnobs(device, knobs);
    RenderDeviceSettings settings;
    settings.width = 8;
    settings.height = 4;
    EXPECT_EQ(device->CreatePrimarySurface(nullptr, settings), nullptr);
    EXPECT_EQ(device->CreatePrimarySurface(nullptr, settings), nullptr);
    RenderSurface* primary = device->CreatePrimarySurface(nullptr, settings);
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(device->GetWidth(), 8);
    EXPECT_EQ(device->GetHeight(), 4);
    EXPECT_TRUE(device->HasDepthSurface());

    device->SetClearColor(Color(0, 0, 1, 1));
    device->Clear(RCF_COLOR, 1.0f);
    std::vector<Pixel> frame(8 * 4);
    ASSERT_TRUE(device->ReadFrameBuffer(frame.data(), 8, 4));
    // The last of the 32 pixels, which shows that the clear and the read both reached the end of
    // the picture.
    EXPECT_EQ(frame[31].b, 255);
    EXPECT_EQ(frame[31].r, 0);
    EXPECT_FALSE(device->ReadFrameBuffer(frame.data(), 9, 4));
    // Read afresh, because the local copy still has failPrimarySurfaces at 2, and writing that
    // back would order two more failures.
    knobs = control.GetKnobs(device);
    knobs.failFrameBufferRead = 1;
    knobs.deviceLost = 1;
    control.SetKnobs(device, knobs);
    EXPECT_FALSE(device->ReadFrameBuffer(frame.data(), 8, 4));
    EXPECT_TRUE(device->DeviceLost());
    EXPECT_FALSE(device->BeginFrame());
    device->PresentSurface(primary);
    // Presenting on a lost device does nothing and counts nothing, so the count of one further
    // down comes from the present after the reset alone.
    EXPECT_EQ(control.GetCounters(device).presents, 0);

    settings.width = 16;
    // The reset does two things at once: it ends the loss and takes over the new width.
    EXPECT_TRUE(device->ResetDevice(settings));
    EXPECT_FALSE(device->DeviceLost());
    EXPECT_EQ(device->GetWidth(), 16);
    EXPECT_EQ(primary->GetTexture()->GetWidth(), 16) << "the primary surface keeps its pointer";
    EXPECT_EQ(device->GetViewport().width, 16);
    EXPECT_TRUE(device->BeginFrame());
    device->PresentSurface(primary);
    EXPECT_EQ(control.GetCounters(device).presents, 1);

    // The primary surface goes before its device, and the depth surface goes with it.
    device->DestroySurface(primary);
    EXPECT_EQ(primary, nullptr);
    EXPECT_FALSE(device->HasDepthSurface());
    RenderDevice::Destroy(device);
}

// Hands the device objects it does not know and arguments it cannot use. Each such call must be
// counted once and change nothing, and a handle given to a Destroy call is cleared even if it was
// stale.
TEST_F(HeadlessDevice, UnknownObjectsAreRefusedAndPointersNulled)
{
    RenderStateBlock first = m_device->CreateStateBlock("a");
    RenderStateBlock second = m_device->CreateStateBlock("a");
    // The same name gives a new block each time, so destroying the first leaves the second valid.
    EXPECT_NE(first, second);
    m_device->DestroyStateBlock(first);
    EXPECT_EQ(first, 0u);
    // A second copy of the handle, because the Destroy call clears only the variable it is given.
    // The copy then stands for a caller who kept a handle too long.
    RenderStateBlock stale = second;
    m_device->DestroyStateBlock(second);
    m_device->ApplyStateBlock(stale);
    m_device->DestroyStateBlock(stale);
    EXPECT_EQ(stale, 0u);
    EXPECT_EQ(NewInvalidCalls(), 2);

    EXPECT_EQ(m_device->CreateVertexShader("x", nullptr, 4), nullptr);
    // Three bytes an index is no size the device has.
    EXPECT_EQ(m_device->CreateIndexBuffer(3, 3, nullptr, 0), nullptr);
    RenderVertexElement const unknown[] = {{0, 0, 42}};
    EXPECT_EQ(m_device->CreateVertexDeclaration(unknown, 1), nullptr);
    m_device->SetSamplerState(16, 0, 0);
    // The address is that of a handle, not of a texture, so the device has to recognise its
    // textures by address and must not read through the pointer to find out.
    m_device->SetTexture(Name::noName, 0, reinterpret_cast<RenderTexture const*>(&stale));
    m_device->EndPerfEvent();
    // The two from the stale block and six since: the shader without code, the index size, the
    // unknown element type, sampler 16, the foreign texture, and the end of an event that was
    // never begun.
    EXPECT_EQ(NewInvalidCalls(), 8);

    RenderTexture* texture = nullptr;
    m_device->DestroyTexture(texture);
    EXPECT_EQ(NewInvalidCalls(), 8) << "destroying null is harmless";
}

} // namespace
} // namespace GAME
