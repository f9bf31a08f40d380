/*
 * Checks the path from a numbered render state to the change it makes in a device, using a
 * headless device whose tracked state can be read back. A RenderStateValue carries a code, an
 * index and raw words; ApplyRenderState and ResetRenderState turn it into device calls, and
 * Describe writes the tracked state as text, so that an unwanted side effect shows as well as a
 * wanted change. The other tests cover the names of state values, the truncation of floats held as
 * raw bits, and the snapshot a device gives of its own state.
 */
#include "graphics/RenderStateCodes.h"
#include "graphics/RenderStates.h"

#include "graphics/RenderShaders.h"
#include "graphics/RenderTexture.h"
#include "tests/support/HeadlessControl.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <sstream>
#include <string>

namespace GAME {
namespace {

TEST(RenderStates, ValueNameTables)
{
    // The position in each of these arrays is the numeric value of the state, so the order matters
    // as much as the spelling.
    char const* const textureStates[] = {"Wrap", "Clamp", "ClampToBorder", "None", "Point", "Linear", "Anisotropic"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(TextureStateValueName(i), textureStates[i]);
    char const* const blendFactors[] = {"One",         "Zero",     "DstColor",    "SrcColor",    "ConstantColor",
                                        "DstAlpha",    "SrcAlpha", "InvDstAlpha", "InvSrcAlpha", "InvDstColor",
                                        "InvSrcColor", "Constant", "InvConstant"};
    for (int i = 0; i < 13; ++i)
        EXPECT_STREQ(BlendFactorName(i), blendFactors[i]);
    char const* const compares[] = {"Never",   "Equal",        "Less",     "LessEqual",
                                    "Greater", "GreaterEqual", "NotEqual", "Always"};
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(CompareFunctionName(i), compares[i]);
    // The comparison is exact to the letter, so "Incrsat" and "Descrsat" have to stay spelled this
    // way.
    char const* const stencilOps[] = {"Keep", "Overwrite", "Increment", "Decrement",
                                      "Zero", "Invert",    "Incrsat",   "Descrsat"};
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(StencilOpName(i), stencilOps[i]);
    EXPECT_STREQ(CullModeName(2), "CCW");

    // Values on both sides of the range must give the fallback text: -1 lies below it and 7 is the
    // first past the seven names.
    for (int outside : {-1, 7, 100})
        EXPECT_STREQ(TextureStateValueName(outside), "UNKNOWN");
    EXPECT_STREQ(BlendFactorName(13), "UNKNOWN");
    EXPECT_STREQ(CompareFunctionName(8), "UNKNOWN");
    EXPECT_STREQ(StencilOpName(-1), "UNKNOWN");
    EXPECT_STREQ(CullModeName(3), "UNKNOWN");
}

TEST(RenderStates, StoredFloatTruncation)
{
    // The fraction is dropped toward zero, so -2.9 gives -2, where rounding down would give -3.
    EXPECT_EQ(TruncateStoredFloat(std::bit_cast<uint32_t>(2.9f)), 2);
    EXPECT_EQ(TruncateStoredFloat(std::bit_cast<uint32_t>(-2.9f)), -2);
    // A float cannot hold 4294967295, so the literal becomes the next power of two, whose low 32
    // bits are all zero.
    EXPECT_EQ(TruncateStoredFloat(std::bit_cast<uint32_t>(4294967295.0f)), 0); // 2^32 as a float
    EXPECT_EQ(TruncateStoredFloat(std::bit_cast<uint32_t>(1e30f)), 0);         // far out of range: no trap
    // This is 2^32 - 256, the largest float below 2^32. Its low 32 bits are 0xffffff00, which read
    // as a signed number give -256: the value wraps and is not clamped to the largest int.
    EXPECT_EQ(TruncateStoredFloat(std::bit_cast<uint32_t>(4294967040.0f)), -256);
    EXPECT_EQ(TruncateStoredFloat(0x7fc00000u), 0); // NaN
}

// Every tracked field that a render state can reach, one per line.
std::string Describe(HeadlessState const& s)
{
    // Comparing text rather than memory keeps padding bytes out of the result and lets a failed
    // check show the line that differs. A field left out here could change without a test
    // noticing.
    std::ostringstream out;
    out << "depthFunc " << s.depthFunc << "\nalphaFunc " << s.alphaFunc << "\ncullMode " << s.cullMode
        << "\nalphaToCoverage " << s.alphaToCoverage << "\nstencilFunc " << s.stencilFunc << "\nstencilRef "
        << s.stencilRef << "\nstencilMask " << s.stencilMask << "\ndepthBias " << s.depthBias << "\nslopeBias "
        << s.slopeScaledDepthBias << "\nalphaBlend " << s.alphaBlend << "\ndepthTest " << s.depthTest
        << "\nrenderSwitch " << s.renderSwitch << "\ndepthWrite " << s.depthWrite << "\nalphaTest " << s.alphaTest
        << "\nstencil " << s.stencil << "\nsrcBlend " << s.srcBlend << "\ndstBlend " << s.dstBlend << "\nblendFactor "
        << s.blendFactor[0] << ' ' << s.blendFactor[1] << ' ' << s.blendFactor[2] << ' ' << s.blendFactor[3]
        << "\nalphaRef " << s.alphaRef << "\nvertexShader " << s.vertexShader << "\npixelShader " << s.pixelShader
        << '\n';
    for (int i = 0; i < kHeadlessSamplerCount; ++i) {
        out << "sampler " << i << ':';
        for (int state : s.samplerStates[i])
            out << ' ' << state;
        // The name's digest and the texture pointer are written separately, because resetting a
        // texture clears the pointer and leaves the name in place.
        out << " texture " << s.textureNames[i] << ' ' << s.textures[i] << '\n';
    }
    return out.str();
}

// One row of the table below: the input for a render state, and two edits that turn the expected
// state into what applying and then resetting it must leave. An edit that does nothing says that
// the device must stay as it was.
struct StateCase
{
    int32_t code;
    int32_t index;
    // Raw 32-bit words, holding an integer as it is or a float by its bits. Words a row does not
    // list are zero.
    uint32_t words[4];
    std::function<void(HeadlessState&)> applied;
    // Works on the state that "applied" has already changed, so it has to undo only what a reset
    // really restores.
    std::function<void(HeadlessState&)> reset;
};

// Keeps the bit pattern instead of converting the number: 1.0f gives 0x3f800000, not 1.
uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

TEST(RenderStates, EveryCodeAppliedAndResetThroughTheDevice)
{
    GAME::Test::ScopedHeadlessDevice device;
    ASSERT_NE(device.Get(), nullptr);
    // Two by two pixels at four bytes each make 16 bytes.
    uint8_t const pixels[16] = {};
    RenderTexture* texture = device->CreateTexture(2, 2, RTF_A8R8G8B8, pixels, 0);
    // The headless device is expected to make a shader from any few bytes, so this needs no
    // compiled code.
    uint8_t const code[4] = {1, 2, 3, 4};
    RenderVertexShader* vertexShader = device->CreateVertexShader("shaders/test.ssh", code, sizeof(code));
    RenderPixelShader* pixelShader = device->CreatePixelShader("shaders/test.ssh", code, sizeof(code));
    ASSERT_TRUE(texture && vertexShader && pixelShader);
    // The device tracks a sampler's name by its digest, which the row for code 0 compares.
    Name const sampler = Name::Create("diffuseTexture");

    // Used for codes that must leave the tracked state alone: 12 to 14, 31 and the unknown -1 and
    // 1000. It also serves as the reset of code 29, which leaves the sampler as applying it did.
    auto nothing = [](HeadlessState&) {};
    // Reset goes back to a default that is often not zero: the blend factors return to 0 and 1,
    // "One" and "Zero" in the name table, and the depth test to 3, "LessEqual". Some codes carry
    // floats that are stored as integers, so 2.9 for code 25 is tracked as 2. Code 29 appears
    // twice because its word picks between two values, 1 giving 7 and 0 giving 8.
    StateCase const cases[] = {
        {0,
         2,
         {},
         [&](HeadlessState& s) { s.textureNames[2] = sampler.GetDigest(), s.textures[2] = texture; },
         [](HeadlessState& s) { s.textures[2] = nullptr; }},
        {1,
         0,
         {},
         [&](HeadlessState& s) { s.vertexShader = vertexShader; },
         [](HeadlessState& s) { s.vertexShader = nullptr; }},
        {2,
         0,
         {},
         [&](HeadlessState& s) { s.pixelShader = pixelShader; },
         [](HeadlessState& s) { s.pixelShader = nullptr; }},
        {3, 0, {6}, [](HeadlessState& s) { s.srcBlend = 6; }, [](HeadlessState& s) { s.srcBlend = 0; }},
        {4, 0, {8}, [](HeadlessState& s) { s.dstBlend = 8; }, [](HeadlessState& s) { s.dstBlend = 1; }},
        {5, 0, {4}, [](HeadlessState& s) { s.depthFunc = 4; }, [](HeadlessState& s) { s.depthFunc = 3; }},
        {6, 0, {5}, [](HeadlessState& s) { s.alphaFunc = 5; }, [](HeadlessState& s) { s.alphaFunc = 7; }},
        {7, 0, {Bits(2.0f)}, [](HeadlessState& s) { s.cullMode = 2.0f; }, [](HeadlessState& s) { s.cullMode = 0; }},
        {8, 0, {0}, [](HeadlessState& s) { s.depthTest = 0; }, [](HeadlessState& s) { s.depthTest = 1; }},
        {9, 0, {0}, [](HeadlessState& s) { s.depthWrite = 0; }, [](HeadlessState& s) { s.depthWrite = 1; }},
        {10,
         3,
         {1},
         [](HeadlessState& s) { s.samplerStates[3][0] = 1; },
         [](HeadlessState& s) { s.samplerStates[3][0] = 0; }},
        {11,
         3,
         {2},
         [](HeadlessState& s) { s.samplerStates[3][1] = 2; },
         [](HeadlessState& s) { s.samplerStates[3][1] = 0; }},
        {12, 1, {1}, nothing, nothing},
        {13, 1, {1}, nothing, nothing},
        {14, 1, {1}, nothing, nothing},
        {15,
         1,
         {4},
         [](HeadlessState& s) { s.samplerStates[1][3] = 4; },
         [](HeadlessState& s) { s.samplerStates[1][3] = 5; }},
        {16,
         1,
         {6},
         [](HeadlessState& s) { s.samplerStates[1][4] = 6; },
         [](HeadlessState& s) { s.samplerStates[1][4] = 5; }},
        {17,
         1,
         {3},
         [](HeadlessState& s) { s.samplerStates[1][5] = 3; },
         [](HeadlessState& s) { s.samplerStates[1][5] = 5; }},
        {18, 0, {1}, [](HeadlessState& s) { s.alphaBlend = 1; }, [](HeadlessState& s) { s.alphaBlend = 0; }},
        {19, 0, {0}, [](HeadlessState& s) { s.renderSwitch = 0; }, [](HeadlessState& s) { s.renderSwitch = 1; }},
        {20,
         0,
         {Bits(1.0f)},
         [](HeadlessState& s) { s.alphaTest = 1.0f; },
         [](HeadlessState& s) { s.alphaTest = 0.0f; }},
        {21, 0, {Bits(1.0f)}, [](HeadlessState& s) { s.stencil = 1.0f; }, [](HeadlessState& s) { s.stencil = 0.0f; }},
        {22,
         0,
         {Bits(0.25f), Bits(0.5f), Bits(0.75f), Bits(0.125f)},
         [](HeadlessState& s) {
             // Four different numbers make a swapped channel visible. This is the one row that
             // fills all four words.
             s.blendFactor[0] = 0.25f, s.blendFactor[1] = 0.5f, s.blendFactor[2] = 0.75f, s.blendFactor[3] = 0.125f;
         },
         [](HeadlessState& s) { s.blendFactor[0] = s.blendFactor[1] = s.blendFactor[2] = s.blendFactor[3] = 1.0f; }},
        {23, 0, {128}, [](HeadlessState& s) { s.alphaRef = 128; }, [](HeadlessState& s) { s.alphaRef = 0; }},
        {24, 0, {2}, [](HeadlessState& s) { s.stencilFunc = 2; }, [](HeadlessState& s) { s.stencilFunc = 7; }},
        {25, 0, {Bits(2.9f)}, [](HeadlessState& s) { s.stencilRef = 2; }, [](HeadlessState& s) { s.stencilRef = 0; }},
        {26,
         0,
         {Bits(255.0f)},
         [](HeadlessState& s) { s.stencilMask = 255; },
         [](HeadlessState& s) { s.stencilMask = -1; }},
        {27,
         0,
         {Bits(0.5f)},
         [](HeadlessState& s) { s.depthBias = 0.5f; },
         [](HeadlessState& s) { s.depthBias = 0.0f; }},
        {28,
         0,
         {Bits(1.5f)},
         [](HeadlessState& s) { s.slopeScaledDepthBias = 1.5f; },
         [](HeadlessState& s) { s.slopeScaledDepthBias = 0.0f; }},
        {29, 4, {1}, [](HeadlessState& s) { s.samplerStates[4][6] = 7; }, nothing},
        {29, 4, {0}, [](HeadlessState& s) { s.samplerStates[4][6] = 8; }, nothing},
        {30, 0, {1}, [](HeadlessState& s) { s.alphaToCoverage = 1; }, [](HeadlessState& s) { s.alphaToCoverage = 0; }},
        {31, 0, {1}, nothing, nothing},
        {-1, 0, {1}, nothing, nothing},
        {1000, 0, {1}, nothing, nothing},
    };

    GAME::Test::HeadlessControl const& control = device.Control();
    // The rows share one device, and what a row leaves behind stays for the next, as code 29 does
    // with sampler 4.
    for (StateCase const& c : cases) {
        RenderStateValue value;
        value.code = c.code;
        value.index = c.index;
        value.sampler = sampler;
        std::copy(std::begin(c.words), std::end(c.words), value.words);
        // The texture and both shaders are set for every code, so a row for another state also
        // shows that they are ignored there.
        value.texture = texture;
        value.vertexShader = vertexShader;
        value.pixelShader = pixelShader;

        // The expectation starts from the device's state just before the call, so each row states
        // only its own change and does not depend on the rows before it.
        HeadlessState expected = control.GetState(device.Get());
        ApplyRenderState(*device.Get(), value);
        c.applied(expected);
        HeadlessState const applied = control.GetState(device.Get());
        EXPECT_EQ(Describe(applied), Describe(expected)) << "applying code " << c.code;

        ResetRenderState(*device.Get(), value);
        // Edits the same expected state again rather than a fresh copy, so whatever the reset does
        // not name must still be as applying left it.
        c.reset(expected);
        EXPECT_EQ(Describe(control.GetState(device.Get())), Describe(expected)) << "resetting code " << c.code;
    }
    // Unknown codes must be dropped before they reach the device, and known ones must pass
    // arguments it accepts.
    EXPECT_EQ(control.GetCounters(device.Get()).invalidCalls, 0);

    // The rows for codes 0 to 2 have already unbound these objects. Each call also sets the
    // pointer it is given to null.
    device->DestroyTexture(texture);
    device->DestroyVertexShader(vertexShader);
    device->DestroyPixelShader(pixelShader);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(vertexShader, nullptr);
    EXPECT_EQ(pixelShader, nullptr);
}

TEST(RenderStates, SnapshotReportsTheTrackedStates)
{
    GAME::Test::ScopedHeadlessDevice device;
    ASSERT_NE(device.Get(), nullptr);
    device->EnableAlphaBlend(true);
    device->SetSrcBlend(RBF_SRC_ALPHA);
    device->SetDstBlend(RBF_INV_SRC_ALPHA);
    device->SetBlendFactor(1.0f, 0.0f, 0.0f, 1.0f);
    // Only the low eight bits are kept: 300 is 256 + 44, so the snapshot reports 44.
    device->SetAlphaRef(300);
    device->SetSamplerState(2, RSS_MIN_FILTER, RTS_ANISOTROPIC);
    // The snapshot gives the first argument back as stencilPass and the second as stencilFail. Two
    // different values show that they are not swapped.
    device->SetStencilOps(RSO_INCREMENT, RSO_ZERO, RSO_KEEP);

    RenderStateSnapshot snapshot;
    device->GetDebugRenderStates(snapshot);
    EXPECT_TRUE(snapshot.valid);
    EXPECT_TRUE(snapshot.alphaBlend);
    EXPECT_EQ(snapshot.srcBlend, RBF_SRC_ALPHA);
    EXPECT_EQ(snapshot.dstBlend, RBF_INV_SRC_ALPHA);
    // The four floats are packed into bytes as alpha, red, green, blue from the top, so full red
    // and full alpha give 0xffff0000.
    EXPECT_EQ(snapshot.blendFactor, 0xffff0000u);
    EXPECT_EQ(snapshot.alphaRef, 300 & 0xff);
    // This test sets neither the depth states, the stencil mask nor the scissor, so their checks
    // cover a new device's defaults.
    EXPECT_EQ(snapshot.depthFunc, RCMP_LESS_EQUAL);
    EXPECT_TRUE(snapshot.depthTest);
    EXPECT_TRUE(snapshot.depthWrite);
    // Stops the test here if there are too few samplers, because the next lines read index 2.
    ASSERT_GT(snapshot.samplers.size(), 2u);
    EXPECT_EQ(snapshot.samplers[2].minFilter, RTS_ANISOTROPIC);
    // Setting the minifying filter must leave its neighbour at the default.
    EXPECT_EQ(snapshot.samplers[2].magFilter, RTS_LINEAR);
    EXPECT_EQ(snapshot.stencilMask, 0xffffffffu);
    EXPECT_EQ(snapshot.stencilPass, RSO_INCREMENT);
    EXPECT_EQ(snapshot.stencilFail, RSO_ZERO);
    EXPECT_FALSE(snapshot.scissor);
}

} // namespace
} // namespace GAME
