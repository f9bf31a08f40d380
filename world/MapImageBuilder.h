#pragma once

#include "core/Containers.h"
#include "world/EntityListType.h"
#include "core/Vec3.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

class Camera;
class Entity;
class Region;
class RenderSurface;
struct Viewport;

// The entity render filter of a map picture: only what belongs on the map.
class DetailMapFilterFunction : public FilterFunction<Entity>
{
public:
    bool operator()(Entity const* entity) const override;
};

// The editor's top-down picture of an area of a region and the regions
// around it: the ground and map entities lit at ten in the morning on a red
// background, with the walkable area (the region's navigation polygons) as
// the alpha channel, encoded as TGA bytes. Main thread; a build takes over
// the canvas's targets and gives them back to its primary surface.
class MapImageBuilder
{
public:
    MapImageBuilder() = default;
    ~MapImageBuilder();
    MapImageBuilder(MapImageBuilder const&) = delete;
    MapImageBuilder& operator=(MapImageBuilder const&) = delete;

    // Renders the area between the corners (in `region`'s frame; y is not
    // used) at `scale` pixels a unit. Without a render surface the pixels
    // are gone and the previous image stays.
    void Build(Region* region, mem::vector<Region*> const& regions, Vec3 const& minimum, Vec3 const& maximum,
               float scale);
    // Encodes the pixels as the builder's image; with a file name, also
    // writes it there through the engine's file system. False, logged once
    // with the file and the system's reason, when encoding fails (the
    // previous image stays) or the file cannot be written.
    bool EncodeTGA(uint8_t const* pixels, std::string const& fileName, uint32_t width, uint32_t height);

    uint32_t GetPixelWidth() const { return m_pixelWidth; }
    uint32_t GetPixelHeight() const { return m_pixelHeight; }
    // The joined pixels, four bytes each (red, green, blue, alpha), top row
    // first; null before a build or after one without a surface.
    uint8_t const* GetPixels() const { return m_pixels.get(); }
    uint32_t GetImageSize() const { return m_imageSize; }
    uint8_t const* GetImage() const { return m_image.get(); }
    // Hands the encoded image over; the builder holds none afterwards.
    std::unique_ptr<uint8_t[]> TakeImage();

private:
    // One pass into the surface: the colour pass, or with `walkableMask` the
    // navigation polygons in white on black.
    void RenderPass(mem::vector<Region*> const& regions, bool walkableMask);
    void SetUpView(Camera& camera, Viewport& viewport) const;
    // The surface read back in RGBA order; null when it cannot be read.
    std::unique_ptr<uint8_t[]> ReadSurface() const;
    void DestroySurface();

    uint32_t m_pixelWidth = 0;
    uint32_t m_pixelHeight = 0;
    uint32_t m_imageSize = 0;
    int32_t m_areaWidth = 0;
    int32_t m_areaDepth = 0;
    Region* m_region = nullptr;
    Vec3 m_minimum;
    Vec3 m_maximum;
    RenderSurface* m_surface = nullptr;
    std::unique_ptr<uint8_t[]> m_pixels;
    std::unique_ptr<uint8_t[]> m_image;
};

} // namespace GAME
