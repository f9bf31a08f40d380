/*
 * Reads a skin file made of Area blocks into a map of named areas. The constructor has LoadUIS
 * open and lock the file and Parse walk its tokens, and it drops the result, so a skin whose file
 * cannot be read simply has no areas. The map owns its areas, and each texture an area holds is
 * given back when the area is replaced or the skin is destroyed.
 */
#include "engine/InterfaceSkin.h"

#include "core/BasicTextParser.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "resources/BaseResourceManager.h"
#include "resources/File.h"
#include "resources/FileSystem.h"
#include "resources/ResourceEngineLink.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <memory>

namespace GAME {

namespace {

BaseResourceManager* SkinTextureManager()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetTextureManager() : nullptr;
}

// " ( %f , %f , %f , %f ) " read under the C locale whatever the user's is;
// values not matched keep 0.
void ReadSkinRegion(std::string const& text, float (&region)[4])
{
    // Reads up to four numbers and stops at the first thing that does not fit, keeping those
    // already read: "( 4 , 8 , , 2 )" gives 4, 8, 0, 0. The closing bracket is not checked.
    char const* at = text.data();
    char const* const end = text.data() + text.size();
    auto const skipSpace = [&] {
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n'))
            ++at;
    };
    auto const expect = [&](char c) {
        skipSpace();
        if (at >= end || *at != c)
            return false;
        ++at;
        return true;
    };
    if (!expect('('))
        return;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && !expect(','))
            return;
        // std::from_chars accepts neither leading spaces nor a plus sign, so both are stepped over
        // first.
        skipSpace();
        if (at < end && *at == '+')
            ++at;
        float value = 0.0f;
        std::from_chars_result const read = std::from_chars(at, end, value);
        if (read.ec != std::errc())
            return;
        region[i] = value;
        at = read.ptr;
    }
}

} // namespace

InterfaceSkin::InterfaceSkin(char const* path)
{
    LoadUIS(path);
}

InterfaceSkin::~InterfaceSkin()
{
    BaseResourceManager* textures = SkinTextureManager();
    for (auto& [name, area] : m_areas) {
        // Without a texture manager the textures are not unloaded, but the areas are still
        // deleted.
        if (textures != nullptr && area->texture != nullptr)
            textures->UnloadResource(area->texture);
        delete area;
    }
}

// Gives null for a null or unknown name. The area stays the skin's own, so the pointer must not be
// deleted or used after the skin is gone.
InterfaceSkin::Area const* InterfaceSkin::GetArea(char const* name) const
{
    if (name == nullptr)
        return nullptr;
    auto const found = m_areas.find(name);
    return found != m_areas.end() ? found->second : nullptr;
}

bool InterfaceSkin::LoadUIS(char const* path)
{
    FileSystem* fileSystem = GetResourceFileSystem();
    File* file = fileSystem != nullptr && path != nullptr ? fileSystem->OpenFile(path, FILE_MODE_READ) : nullptr;
    if (file == nullptr)
        return false;
    uint32_t const length = file->GetLength();
    // A file of length 0 is not locked and goes to Parse as no characters; a failed lock makes the
    // load fail.
    char const* text = length > 0 ? static_cast<char const*>(file->Lock()) : "";
    bool const parsed = text != nullptr && Parse(text, length);
    // Parse works on the locked buffer, so the file is closed only after it returns.
    fileSystem->CloseFile(file);
    return parsed;
}

bool InterfaceSkin::Parse(char const* text, size_t size)
{
    BasicTextParser<char> parser(text, size);
    std::string token;
    while (!parser.AtEnd()) {
        size_t const before = parser.GetPosition();
        parser.NextToken(token);
        // A token that moves the position no further would repeat for ever, so it ends the loop.
        // The inner loop has the same guard.
        if (parser.GetPosition() == before)
            break;
        if (token != "Area")
            continue;
        parser.NextToken(token);
        // Areas read before a missing brace stay in the map although the parse fails.
        if (token != "{")
            return false;
        std::string name, bitmap;
        float region[4] = {};
        while (!parser.AtEnd()) {
            size_t const before = parser.GetPosition();
            parser.NextToken(token);
            if (token == "}" || parser.GetPosition() == before)
                break;
            std::string value;
            parser.NextToken(value); // the "=" sign
            if (token == "name") {
                parser.NextToken(name);
            } else if (token == "bitmap") {
                parser.NextToken(bitmap);
            } else if (token == "region") {
                parser.GetToken(value, '(', ')', false);
                ReadSkinRegion(value, region);
            }
        }
        // Dropped before any texture is loaded for it, so there is nothing to give back.
        if (name.empty())
            continue;
        // Held by a unique_ptr until the map takes it over, so an exception on the way does not
        // leak the area.
        auto area = std::make_unique<Area>();
        std::copy(std::begin(region), std::end(region), area->region);
        if (BaseResourceManager* textures = SkinTextureManager(); textures != nullptr && !bitmap.empty())
            area->texture = static_cast<GraphicsTexture const*>(textures->LoadResource(bitmap));
        // A new name creates a null slot here, which is how it is told from a repeated one.
        Area*& slot = m_areas[name];
        if (slot != nullptr) {
            // A later block of the same name replaces the earlier one.
            if (BaseResourceManager* textures = SkinTextureManager(); textures && slot->texture)
                textures->UnloadResource(slot->texture);
            delete slot;
        }
        slot = area.release();
    }
    return true;
}

} // namespace GAME
