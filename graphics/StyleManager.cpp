/*
 * Looks styles up by record name in two static maps and builds a missing one through LoadStyle,
 * which reads the record, picks the localized font file, scales the size if asked and queues the
 * font for loading. Both getters return the pointer held in the map, so callers share one
 * FontStyle per name and set, and must neither delete it nor keep it past UnloadAll. Each build
 * calls Touch first, which ties the static maps to a singleton whose destructor empties them.
 */
#include "graphics/StyleManager.h"

#include "core/ObjectManager.h"
#include "engine/EngineAccess.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsEngine.h"
#include "resources/BaseResourceManager.h"
#include "resources/LoadTable.h"
#include "resources/LocalizationManager.h"
#include "resources/ResourceLoader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME {

namespace {

constexpr size_t kInitialBuckets = 8;

BaseResourceManager* GetFontManager()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics ? graphics->GetFontManager() : nullptr;
}

// The size scaled by `factor` and rounded up, at least `minimum`. A record's
// own size can be any int, so the product is held below the largest one
// before it becomes a whole number again.
int ScaledFontSize(int size, float factor, int minimum)
{
    // With a minimum of 8, size 15 at factor 0.75 gives 11.25 and so 12, while size 10 at 0.5
    // gives 5 and so 8.
    float const scaled = std::ceil(float(size) * factor);
    // The negated test also sends a NaN product to the minimum, so it never reaches the conversion
    // to int.
    if (!(scaled > float(minimum)))
        return minimum;
    // The largest int becomes 2147483648 as a float, one more than an int can hold, so the
    // comparison has to be strict.
    return scaled < float(std::numeric_limits<int>::max()) ? int(scaled) : std::numeric_limits<int>::max();
}

StyleManager::StyleMap MakeMap()
{
    StyleManager::StyleMap map(kInitialBuckets);
    map.max_load_factor(1.0f);
    return map;
}

} // namespace

StyleManager::StyleMap StyleManager::styleMap = MakeMap();
StyleManager::StyleMap StyleManager::unscaledStyleMap = MakeMap();

StyleManager::~StyleManager()
{
    UnloadAll();
}

void StyleManager::Touch()
{
    Singleton<StyleManager>::Get();
}

FontStyle* StyleManager::GetStyle(std::string const& recordName)
{
    auto const found = styleMap.find(recordName);
    return found != styleMap.end() ? found->second : LoadStyle(recordName, true);
}

FontStyle* StyleManager::GetUnscaledStyle(std::string const& recordName)
{
    auto const found = unscaledStyleMap.find(recordName);
    return found != unscaledStyleMap.end() ? found->second : LoadStyle(recordName, false);
}

GraphicsFont2 const* StyleManager::LoadFontDirect(std::string const& fontFile)
{
    BaseResourceManager* fonts = GetFontManager();
    // The font manager makes nothing but fonts.
    return fonts ? static_cast<GraphicsFont2 const*>(fonts->LoadResource(GetLocalizationFontFile(fontFile))) : nullptr;
}

std::string StyleManager::GetLocalizationFontFile(std::string const& fontFile)
{
    LocalizationManager const& localization = LocalizationManager::Instance();
    return GetLocalizationFontFile(fontFile, localization.GetSpecialFontFolder(), localization.GetSpecialFontFile());
}

std::string StyleManager::GetLocalizationFontFile(std::string const& fontFile, std::string const& folder,
                                                  std::string const& specialFile)
{
    if (folder.empty())
        return fontFile;
    size_t separator = fontFile.rfind('/');
    // A backslash counts only when the name has no forward slash at all.
    if (separator == std::string::npos)
        separator = fontFile.rfind('\\');
    if (separator == std::string::npos)
        return fontFile;
    // For fonts/jura.fnt and a folder xx this gives fonts/xx, then fonts/xx/jura.fnt or the
    // special file in that folder. The substring taken from the separator brings its own slash
    // along.
    std::string result = fontFile.substr(0, separator + 1) + folder;
    if (!specialFile.empty())
        result += "/" + specialFile;
    else
        result += fontFile.substr(separator);
    return result;
}

FontStyle* StyleManager::LoadStyle(std::string const& recordName, bool scaled)
{
    Touch();
    // A record that cannot be loaded is read through this empty table, so each lookup below falls
    // back to its default.
    static LoadTable const emptyTable;
    LoadTable const* table = ObjectManager::Get()->LoadTableFile(recordName);
    if (!table)
        table = &emptyTable;

    auto* style = new FontStyle;
    style->fontFile = GetLocalizationFontFile(table->GetValue("fontName", "fonts/jura.fnt"));
    style->size = std::max(table->GetInt("fontSize", 16), 1);
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (scaled && graphics && graphics->IsUIScalingEnabled()) {
        // The minimum can also raise a size: a record size of 6 at factor 1 becomes 8 by default.
        style->size =
            ScaledFontSize(style->size, graphics->GetUIScaleFactor(), table->GetInt("lowResMinimumFontSize", 8));
    }
    if (BaseResourceManager* fonts = GetFontManager()) {
        // The manager makes nothing but fonts; styles hand them out to draw.
        style->font =
            const_cast<GraphicsFont2*>(static_cast<GraphicsFont2 const*>(fonts->LoadResource(style->fontFile)));
        // A font manager is only ever found through the graphics engine, so graphics cannot be
        // null here.
        if (style->font && graphics->GetResourceLoader())
            graphics->GetResourceLoader()->EnqueueResource(style->font, RESOURCE_PRIORITY_HIGH, true, false);
    }
    float const r = table->GetFloat("fontColor0.R", 1.0f);
    float const g = table->GetFloat("fontColor0.G", 1.0f);
    float const b = table->GetFloat("fontColor0.B", 1.0f);
    style->color0 = Color(r, g, b, 1.0f);
    // A channel missing from the second colour takes the first colour's value.
    style->color1 = Color(table->GetFloat("fontColor1.R", r), table->GetFloat("fontColor1.G", g),
                          table->GetFloat("fontColor1.B", b), 1.0f);
    unsigned flags = 0;
    if (table->GetBool("fontAttribBold", false))
        flags |= FONT_STYLE_BOLD;
    if (table->GetBool("fontAttribItalic", false))
        flags |= FONT_STYLE_ITALIC;
    style->flags = FontStyleFlag(flags);

    StyleMap& map = scaled ? styleMap : unscaledStyleMap;
    // A style already under the name (never, as the getters look first) is
    // replaced, not leaked.
    auto const [entry, inserted] = map.emplace(recordName, style);
    if (!inserted) {
        delete entry->second;
        entry->second = style;
    }
    return style;
}

void StyleManager::UnloadAll()
{
    BaseResourceManager* fonts = GetFontManager();
    for (StyleMap* map : {&styleMap, &unscaledStyleMap}) {
        for (auto& [name, style] : *map) {
            // The font is reached through the style, so it is released before the delete, once for
            // the one LoadResource made in LoadStyle.
            if (fonts && style->font)
                fonts->UnloadResource(style->font);
            delete style;
        }
        *map = MakeMap();
    }
}

} // namespace GAME
