#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace GAME {

class GraphicsTexture;

// The named areas of interface bitmaps a skin file lists, for the host to
// build its interface from. Text of blocks
//     Area { name = <name> bitmap = <file> region = ( x, y, z, w ) }
// anywhere among other tokens. Main thread only.
class InterfaceSkin
{
public:
    struct Area
    {
        GraphicsTexture const* texture = nullptr;
        // As the file lists them; the host gives them their meaning.
        float region[4] = {};
    };

    InterfaceSkin() = default;
    // Loads `path` through the current engine's file system.
    explicit InterfaceSkin(char const* path);
    virtual ~InterfaceSkin();
    // Each area's texture reference is the skin's own; a copy would give
    // them back twice.
    InterfaceSkin(InterfaceSkin const&) = delete;
    InterfaceSkin& operator=(InterfaceSkin const&) = delete;

    // False when the file cannot be opened or an "Area" is not followed by
    // "{"; the areas read before stay.
    bool LoadUIS(char const* path);
    // As LoadUIS, from text in memory.
    bool Parse(char const* text, size_t size);

    Area const* GetArea(char const* name) const;
    size_t GetNumAreas() const { return m_areas.size(); }

private:
    std::unordered_map<std::string, Area*> m_areas;
};

} // namespace GAME
