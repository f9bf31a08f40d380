#pragma once

#include "core/Singleton.h"

#include <string>
#include <unordered_map>

namespace GAME {

class GraphicsFont2;
struct FontStyle;

// Turns a text-style record name into a FontStyle, loading the record and
// its font on the first request and keeping the style until UnloadAll. Two
// sets: styles scaled by the user's interface scale and unscaled ones. The
// font file follows the current language's font folder. Main thread only; the
// maps have no lock. The engine destroys the instance at shut-down, which
// unloads every style.
class StyleManager
{
public:
    using StyleMap = std::unordered_map<std::string, FontStyle*>;

    static StyleMap styleMap;
    static StyleMap unscaledStyleMap;

    // Never null: a missing record gives the defaults.
    static FontStyle* GetStyle(std::string const& recordName);
    static FontStyle* GetUnscaledStyle(std::string const& recordName);
    // The font of the language-substituted file, null without a font manager.
    static GraphicsFont2 const* LoadFontDirect(std::string const& fontFile);
    // The file name in the current language's special font folder.
    static std::string GetLocalizationFontFile(std::string const& fontFile);
    // The substitution itself, with the language's folder and file given.
    static std::string GetLocalizationFontFile(std::string const& fontFile, std::string const& folder,
                                               std::string const& specialFile);
    // Makes sure the instance exists, so that shutting down unloads the styles.
    static void Touch();
    // Releases every style's font and deletes the styles of both sets.
    static void UnloadAll();

private:
    friend class Singleton<StyleManager>;
    StyleManager() = default;
    ~StyleManager();

    static FontStyle* LoadStyle(std::string const& recordName, bool scaled);
};

} // namespace GAME
