#pragma once

#include "core/Vec3.h"
#include "world/Entity.h"

#include <string>

namespace GAME {

// An entity drawn as a camera-facing picture: a texture shown at an offset
// from the entity's origin. The editor stands one in for a placed record it
// cannot create. Main thread, like every entity.
class Billboard : public Entity
{
    RTTI_DECLARE_CLASS(Billboard)

public:
    Billboard() = default;

    void SetTexture(std::string const& textureName) { m_textureName = textureName; }
    std::string const& GetTexture() const { return m_textureName; }
    void SetOffsetFromOrigin(Vec3 const& offset) { m_offset = offset; }
    Vec3 const& GetOffsetFromOrigin() const { return m_offset; }
    // A unit box around the picture's centre.
    void UpdateBoundingBox() override;

protected:
    ~Billboard() override = default;

private:
    std::string m_textureName;
    Vec3 m_offset;
};

} // namespace GAME
