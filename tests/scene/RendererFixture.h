/*
 * Surrounds a test with a scene shader written to disk and a renderer taken from the canvas, and
 * reads back what was drawn as register uploads. A test makes its scene with MakeScene, stores it
 * in m_scene if TearDown is to destroy it, draws, and asks Uploads for a parameter's values. The
 * parameter list ties both ends together: the shader file is generated from it, and the readback
 * looks up the register in it.
 */
#pragma once

#include "core/Frustum.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderStyleNames.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/TestRenderable.h"

#include <cstring>
#include <string>
#include <vector>

namespace GAME::Test {

// The canvas fixture with a scene shader "shaders/test/scene.ssh" whose
// scalar and vector parameters are each bound to a pixel register of their
// own (the register is the parameter's index), and the canvas's forward
// renderer. Scenes are custom scenes over a camera at the origin looking
// along +z, with the renderables' region (null) given the identity frame.
class RendererFixture : public CanvasFixture
{
protected:
    // The order of the entries sets the register numbers: cameraOrigin is 0, time 1 and clipPlane
    // 15. shadowTexture takes index 14 although it is a texture, so moving or dropping an entry
    // shifts the ones after it.
    static std::vector<SshParameter> const& SceneParameters()
    {
        static std::vector<SshParameter> const parameters = {
            {"cameraOrigin", SSH_FLOAT3, 1, false, 0},
            {"time", SSH_FLOAT, 1, false, 0},
            {"depthFogParams", SSH_FLOAT3, 1, false, 0},
            {"heightFogParams", SSH_FLOAT3, 1, false, 0},
            {"skyAmbientColor", SSH_FLOAT3, 1, false, 0},
            {"groundAmbientColor", SSH_FLOAT3, 1, false, 0},
            {"lightColor", SSH_FLOAT3, 1, false, 0},
            {"lightDirection", SSH_FLOAT3, 1, false, 0},
            {"lightPosition", SSH_FLOAT3, 1, false, 0},
            {"shadowBluriness", SSH_FLOAT, 1, false, 0},
            {"invViewportSize", SSH_FLOAT2, 1, false, 0},
            {"zNear", SSH_FLOAT, 1, false, 0},
            {"zFar", SSH_FLOAT, 1, false, 0},
            {"fogColor", SSH_FLOAT3, 1, false, 0},
            {"shadowTexture", SSH_DEVICE_TEXTURE, 1, false, 0},
            {"clipPlane", SSH_FLOAT4, 1, false, 0},
        };
        return parameters;
    }

    void SetUp() override
    {
        // The shader file has to be on disk before LoadShader2 asks for it below.
        std::filesystem::create_directories(m_dir.File("data/shaders/test"));
        ASSERT_TRUE(WriteFileContents(m_dir.File("data/shaders/test/scene.ssh"),
                                      MakeEffectSsh(SceneParameters(), {"a", "b", "c", "d"}, 0)));
        CanvasFixture::SetUp();
        m_shader = m_graphics.LoadShader2("shaders/test/scene.ssh");
        ASSERT_NE(m_shader, nullptr);
        m_shader->EnsureAvailable();
        ASSERT_TRUE(m_shader->GetIsReadyToUse());
        m_renderer = GraphicsMTRenderer::Of(*m_canvas, false, true);
        ASSERT_NE(m_renderer, nullptr);
        m_camera.SetNearPlane(1.0f);
        m_camera.SetFarPlane(500.0f);
    }
    void TearDown() override
    {
        if (m_scene)
            m_renderer->DestroyScene(m_scene);
        m_scene = nullptr;
        // Puts back what a test may have changed on the renderer, which the fixture only borrows
        // from the canvas.
        m_renderer->SetMultithreadingAllowed(false);
        m_renderer->GetLights().clear();
        m_graphics.UnloadShader2(m_shader);
        CanvasFixture::TearDown();
    }

    static Name StyleName(char const* text) { return Name::Create(text); }
    static RenderStyleNames const& Styles() { return RenderStyleNames::Get(); }

    // A pooled custom scene holding the renderables.
    GraphicsScene* MakeScene(std::vector<TestRenderable*> const& renderables,
                             Viewport const& viewport = {0, 0, 320, 200})
    {
        GraphicsScene* scene = m_renderer->GetCustomScene(m_camera, nullptr, viewport, Frustum(), 0);
        scene->AddRegion(nullptr, false);
        for (TestRenderable* renderable : renderables)
            scene->AddRenderable(renderable, nullptr);
        return scene;
    }

    // The pixel-register uploads of a scene parameter, each as floats.
    std::vector<std::vector<float>> Uploads(char const* parameter, size_t count) const
    {
        // A name missing from the list leaves -1, which matches no register, so the result is
        // empty.
        int32_t registerIndex = -1;
        for (size_t i = 0; i < SceneParameters().size(); ++i) {
            if (SceneParameters()[i].name == parameter)
                registerIndex = static_cast<int32_t>(i);
        }
        std::vector<std::vector<float>> values;
        for (HeadlessConstantUpload const& upload : m_control.GetConstantUploads(m_device)) {
            // Stage 1 is the pixel stage. Only an upload that starts exactly at the register
            // counts; one that starts lower and runs across it is passed over.
            if (upload.stage != 1 || upload.registerIndex != registerIndex)
                continue;
            std::vector<float> value(count);
            // `count` is the number of floats to take, such as 3 for fogColor, and must not exceed
            // what the upload holds.
            std::memcpy(value.data(), upload.words, count * sizeof(float));
            values.push_back(value);
        }
        return values;
    }

    GraphicsShader2 const* m_shader = nullptr;
    GraphicsMTRenderer* m_renderer = nullptr;
    GraphicsScene* m_scene = nullptr;
    Camera m_camera;
};

} // namespace GAME::Test
