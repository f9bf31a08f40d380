/*
 * Draws a region and its neighbours from straight above and packs the result into one TGA picture,
 * with the walkable ground in its alpha channel. Build sizes a texture surface and renders into it
 * twice, first the lit scene and then a mask of the navigation triangles. Both passes share that
 * surface, so each is read back before the next is drawn. The joined pixels stay in m_pixels,
 * while EncodeTGA keeps the encoded bytes in m_image until TakeImage hands them over. Rendering
 * goes through the current graphics engine and changes its global state, which each pass puts back
 * before it returns.
 */
#include "world/MapImageBuilder.h"

#include "core/BinaryWriter.h"
#include "core/Color.h"
#include "core/Coords.h"
#include "core/FloatToInt.h"
#include "core/IntVec3.h"
#include "core/Log.h"
#include "core/Singleton.h"
#include "core/WorldCoords.h"
#include "engine/EngineAccess.h"
#include "environment/DayNightCycle.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderSurface.h"
#include "graphics/Viewport.h"
#include "navigation/NavManager.h"
#include "resources/File.h"
#include "resources/FileSystem.h"
#include "resources/Image.h"
#include "scene/GraphicsLight.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "world/Entity.h"
#include "world/Region.h"
#include "world/World.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace GAME {

namespace {

// The camera looks straight down from this high above the area.
constexpr float kCameraHeight = 1000.0f;
constexpr float kNearPlane = 0.1f;
// Must reach well past the camera height: from 1000 above the centre, this plane lies 3000 below
// it.
constexpr float kFarPlane = 4000.0f;
// The map is lit as at ten in the morning.
constexpr float kMapHour = 10.0f;
// The scene's render flags of a map picture.
constexpr uint32_t kMapRenderFlags = 1919;
constexpr unsigned kClearColorAndDepth = RCF_COLOR | RCF_DEPTH;
// The walkable triangles go out in batches of this many vertices.
constexpr unsigned kVerticesPerBatch = 300;
constexpr size_t kEncoderCapacity = 1024;
// Shows wherever the colour pass draws nothing.
constexpr Color kBackground(1.0f, 0.0f, 0.0f, 1.0f);

GraphicsEngine* Graphics()
{
    return CurrentGraphicsEngine();
}

// Null without an engine as well as without a device, so callers test once.
RenderDevice* Device()
{
    GraphicsEngine* const graphics = Graphics();
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

// Ends both kinds of pass. The canvas must let go of m_surface here, because Build destroys that
// surface after reading it.
void RestoreTargets(GraphicsCanvas& canvas, RenderDevice& device)
{
    canvas.SetRenderTarget(0, canvas.GetPrimarySurface());
    canvas.SetDepthTarget(canvas.GetPrimarySurface());
    device.SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
    device.EndFrame();
}

} // namespace

bool DetailMapFilterFunction::operator()(Entity const* entity) const
{
    return entity != nullptr && entity->IncludeInMinimap();
}

MapImageBuilder::~MapImageBuilder()
{
    DestroySurface();
}

// The caller owns the bytes from here on. The size is zeroed with them, so it has to be read
// before this call.
std::unique_ptr<uint8_t[]> MapImageBuilder::TakeImage()
{
    m_imageSize = 0;
    return std::move(m_image);
}

void MapImageBuilder::DestroySurface()
{
    if (m_surface == nullptr)
        return;
    // With the device gone there is nothing to destroy the surface through, and the pointer is
    // simply dropped.
    if (RenderDevice* device = Device())
        device->DestroySurface(m_surface);
    m_surface = nullptr;
}

// Gives no result; m_pixels is null afterwards unless both passes were drawn and read back. The
// scale is in pixels per world unit: an area 128 wide at scale 0.5 makes 64 pixels.
void MapImageBuilder::Build(Region* region, mem::vector<Region*> const& regions, Vec3 const& minimum,
                            Vec3 const& maximum, float scale)
{
    m_pixels.reset();
    m_region = region;
    m_minimum = minimum;
    m_maximum = maximum;
    // Corners from any bounds: extents and sizes beyond an int keep to its
    // limits (and are refused below), rather than overflow.
    m_areaWidth = SaturateToInt(maximum.x - minimum.x);
    m_areaDepth = SaturateToInt(maximum.z - minimum.z);
    int const width = SaturateToInt(static_cast<float>(m_areaWidth) * scale);
    int const height = SaturateToInt(static_cast<float>(m_areaDepth) * scale);
    // Swapped corners give a negative size; it becomes zero and is refused below, where a plain
    // cast would make it huge.
    m_pixelWidth = width > 0 ? static_cast<uint32_t>(width) : 0;
    m_pixelHeight = height > 0 ? static_cast<uint32_t>(height) : 0;

    DestroySurface();
    RenderDevice* const device = Device();
    // A picture no device can hold is refused before anything is made.
    if (device == nullptr || Graphics() == nullptr || region == nullptr || m_pixelWidth == 0 || m_pixelHeight == 0 ||
        m_pixelWidth > Region::kMaxMapImageSide || m_pixelHeight > Region::kMaxMapImageSide)
        return;
    // One surface with both a colour and a depth format, which is why RenderPass can set it as
    // render target and depth target alike.
    m_surface = device->CreateTextureSurface(width, height, RTF_A8R8G8B8, RTF_D24S8, false);
    if (m_surface == nullptr)
        return;

    // The mask pass clears the surface, so the colours must be copied out before it starts.
    RenderPass(regions, false);
    std::unique_ptr<uint8_t[]> colour = ReadSurface();
    RenderPass(regions, true);
    std::unique_ptr<uint8_t[]> walkable = ReadSurface();
    if (colour && walkable) {
        // Widened before multiplying, so the product is not formed in 32 bits.
        size_t const count = size_t(m_pixelWidth) * m_pixelHeight;
        // The walkable pass is white or black: any channel of it serves.
        for (size_t i = 0; i < count; ++i)
            colour[i * 4 + 3] = walkable[i * 4];
        m_pixels = std::move(colour);
        // The empty name means encoding to memory only. The move above emptied the local pointer,
        // so the pixels come from the member.
        EncodeTGA(m_pixels.get(), std::string(), m_pixelWidth, m_pixelHeight);
    } else {
        Log(LOG_WARNING, "Map image of region %s: the picture could not be read back", region->GetName().c_str());
    }
    DestroySurface();
}

// Returns four bytes per pixel in red, green, blue, alpha order, or null when the surface cannot
// be read; Build then drops the whole picture.
std::unique_ptr<uint8_t[]> MapImageBuilder::ReadSurface() const
{
    size_t const count = size_t(m_pixelWidth) * m_pixelHeight;
    auto pixels = std::make_unique<uint8_t[]>(count * 4);
    if (!m_surface->ReadPixels(pixels.get(), static_cast<int>(m_pixelWidth), static_cast<int>(m_pixelHeight),
                               RTF_A8R8G8B8))
        return nullptr;
    // The surface keeps blue, green, red, alpha; the image wants red first.
    for (size_t i = 0; i < count; ++i)
        std::swap(pixels[i * 4], pixels[i * 4 + 2]);
    return pixels;
}

// Both passes use this same view, so a pixel of the mask covers the same ground as that pixel of
// the colours.
void MapImageBuilder::SetUpView(Camera& camera, Viewport& viewport) const
{
    // For corners (0, 0, 0) and (128, 20, 64) the centre is (64, 10, 32) and the camera sits at
    // height 1010.
    Vec3 const centre = (m_minimum + m_maximum) * 0.5f;
    camera.SetType(CAMERA_ORTHOGRAPHIC);
    camera.SetNearPlane(kNearPlane);
    camera.SetFarPlane(kFarPlane);
    camera.SetWidth(static_cast<float>(m_areaWidth));
    camera.SetHeight(static_cast<float>(m_areaDepth));
    // Looking straight down, the vertical axis cannot serve as the up direction; negative z takes
    // its place and becomes the top of the picture.
    camera.SetCoords(Coords::LookAt(centre + Vec3(0.0f, kCameraHeight, 0.0f), centre, Vec3(0.0f, 0.0f, -1.0f)));
    viewport = Viewport{0, 0, static_cast<int>(m_pixelWidth), static_cast<int>(m_pixelHeight)};
}

// Relies on the checks in Build: engine, device, region and surface are used here without another
// test.
void MapImageBuilder::RenderPass(mem::vector<Region*> const& regions, bool walkableMask)
{
    GraphicsEngine* const graphics = Graphics();
    RenderDevice* const device = Device();
    GraphicsCanvas& canvas = graphics->GetCanvas();
    Camera camera;
    Viewport viewport;
    SetUpView(camera, viewport);
    canvas.SetRenderTarget(0, m_surface);
    canvas.SetDepthTarget(m_surface);
    canvas.BeginFrame();

    if (walkableMask) {
        device->SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
        device->Clear(kClearColorAndDepth, 1.0f);
        mem::vector<Vec3> triangles;
        Singleton<NavManager>::Get()->VisualizeNavData(m_region, triangles);
        // The triangles come in world space while the drawer's camera is set relative to the
        // region, so the region's offset is taken off each vertex.
        Vec3 const offset = ToVec3(m_region->GetOffsetFromWorld());
        GraphicsPrimitiveDrawer drawer(canvas);
        drawer.SetCamera(m_region, camera, viewport);
        drawer.SetColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
        drawer.SetShader(graphics->GetBasicShader());
        drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_TRIANGLES);
        unsigned inBatch = 0;
        for (Vec3 const& vertex : triangles) {
            drawer.SetVertex(vertex - offset);
            // The batch size is a multiple of three, so a flush never splits a triangle: 300
            // vertices are 100 whole ones.
            if (++inBatch == kVerticesPerBatch) {
                drawer.Flush();
                inBatch = 0;
            }
        }
        // Sends the remainder: of 750 vertices, two full batches went out in the loop and 150 are
        // left.
        drawer.Flush();
        RestoreTargets(canvas, *device);
        return;
    }

    device->SetClearColor(kBackground);
    device->Clear(kClearColorAndDepth, 1.0f);
    DetailMapFilterFunction filter;
    // The engine now points at a local object, so the filter must be cleared before this method
    // returns. It keeps entities not meant for the minimap out of the scene.
    SetCurrentEntityRenderFilter(&filter);
    SetCurrentMapRendering(true);
    // Remembered so that the engine gets its own setting back, whichever it was.
    bool const reflections = graphics->AreReflectionsEnabled();
    graphics->EnableReflections(false);

    DayNightCycle cycle;
    cycle.SetDefault();
    Color lightColor;
    Color skyAmbient;
    Color groundAmbient;
    cycle.GetLighting(kMapHour, lightColor, skyAmbient, groundAmbient);
    Vec3 const lightDirection = cycle.GetLightDirection(kMapHour, false);

    GraphicsMTRenderer* const renderer = GraphicsMTRenderer::Of(canvas, false, false);
    GraphicsScene* scene =
        renderer->GetCustomScene(camera, m_region, viewport, camera.GetFrustum(viewport), kMapRenderFlags);
    // Everything but plain lighting is switched off on the renderer.
    renderer->SetRenderMode(0);
    renderer->SetMultithreaded(false);
    renderer->SetReflectionsEnabled(false);
    renderer->SetPostEffectsEnabled(false);
    renderer->SetDepthPassEnabled(false);
    renderer->SetLightRigsEnabled(false);
    renderer->SetShadowsEnabled(false);
    renderer->SetLightingEnabled(true);
    renderer->SetFogEnabled(false);
    World const* const world = m_region->GetWorld();
    if (world != nullptr)
        renderer->SetShadowSoftness(world->GetShadowSoftness());
    // The renderer clears the view to its background: the map's is red.
    renderer->SetBackgroundMode(BACKGROUND_PLAIN, kBackground, kBackground);
    renderer->SetSkyAmbientColor(skyAmbient);
    renderer->SetGroundAmbientColor(groundAmbient);

    GraphicsLight light;
    light.SetType(GraphicsLight::LIGHT_DIRECTIONAL);
    light.SetColor(lightColor);
    light.SetShadowPriority(1);
    light.SetObjectToWorldCoords(WorldCoords(m_region, Coords::LookIn(Vec3(), lightDirection, Vec3(0.0f, 1.0f, 0.0f))));
    scene->AddLight(light, false);
    scene->AddRegion(m_region, true);
    for (Region* other : regions)
        scene->AddRegion(other, true);
    renderer->RenderCustomScene(scene);

    RestoreTargets(canvas, *device);
    // Undoes the global changes made for this pass; left in place, they would affect whatever is
    // rendered next.
    graphics->EnableReflections(reflections);
    SetCurrentMapRendering(false);
    SetCurrentEntityRenderFilter(nullptr);
}

// Replaces m_image as soon as encoding succeeds. With a file name it also writes the file, and
// false may then mean that only the file failed while the bytes in memory are good.
bool MapImageBuilder::EncodeTGA(uint8_t const* pixels, std::string const& fileName, uint32_t width, uint32_t height)
{
    Image image;
    BinaryWriter writer(kEncoderCapacity);
    if (pixels == nullptr || !image.Create(width, height, Image::Format_RGBA, pixels) || !image.WriteTGA(writer)) {
        Log(LOG_ERROR, "MapImageBuilder: a %ux%u map image%s%s could not be encoded", width, height,
            fileName.empty() ? "" : " for ", fileName.c_str());
        return false;
    }
    size_t const length = writer.GetLength();
    // The writer's buffer is released on return, so the bytes are copied into an array that
    // TakeImage can give away.
    m_image = std::make_unique<uint8_t[]>(length);
    std::copy(writer.GetBuffer(), writer.GetBuffer() + length, m_image.get());
    m_imageSize = static_cast<uint32_t>(length);
    if (fileName.empty())
        return true;
    FileSystem* const files = CurrentFileSystem();
    File* file = files != nullptr ? files->OpenFile(fileName.c_str(), FILE_MODE_WRITE) : nullptr;
    if (file == nullptr) {
        Log(LOG_ERROR, "MapImageBuilder: %s cannot be opened for writing: %s", fileName.c_str(),
            files != nullptr ? std::strerror(errno) : "there is no file system");
        return false;
    }
    // A write or commit that fails is logged by the file, with its reason.
    bool const written = file->Write(0, m_image.get(), m_imageSize) && file->Commit();
    files->CloseFile(file);
    return written;
}

} // namespace GAME
