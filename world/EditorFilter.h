#pragma once

#include "core/Timer.h"

#include <cstdint>
#include <map>
#include <set>

namespace GAME {

// The world editor's visibility filter: placed objects are registered under a
// kind (1 to 7; the light entities use 4), and switching a kind on hides its
// objects at the next Sync, which runs at most every half second. Nothing
// leaves the world. The one instance is made on first use and lives until
// Destroy (the engine's shut-down). Editor main thread only.
class EditorFilter
{
public:
    enum EditorFilterType : int32_t
    {
        kFirstType = 1,
        kLightType = 4,
        kLastType = 7,
    };
    static constexpr int kSyncIntervalMs = 500;

    virtual ~EditorFilter();

    static EditorFilter* Get();
    static void Destroy();
    static bool HasInstance() { return instance != nullptr; }

    // A kind outside 1 to 7 is ignored (reads false).
    void SetFilter(EditorFilterType type, bool hide);
    bool GetFilter(EditorFilterType type) const;
    void SetFilterAll();
    void SetFilterNone();
    bool GetFilterAll() const;
    bool GetFilterNone() const;

    // Id 0 is ignored; an id entered before is entered again, not applied.
    void AddFilterObject(uint32_t objectId, EditorFilterType type);
    // The object's visibility stays as it is.
    void RemoveFilterObject(uint32_t objectId) { m_objects.erase(objectId); }
    bool IsObjectFiltered(uint32_t objectId) const;
    bool IsRegistered(uint32_t objectId) const { return m_objects.count(objectId) != 0; }
    // Shows or hides the objects whose kind changed, once the interval has
    // passed since the last walk.
    void Sync();

    // Hides an actor and what is attached to it by hand: actors are drawn with
    // the editor's hidden-object shader, other attachments turn invisible.
    // Nothing happens for an id that is no actor or has no mesh instance.
    void AddCustomFilter(uint32_t objectId);
    // Undoes every hand-hiding of objects that still exist, giving back the
    // shader references AddCustomFilter took, and empties the set.
    void ClearCustomFilter();
    bool IsCustomFiltered(uint32_t objectId) const { return m_customFiltered.count(objectId) != 0; }

    static constexpr char const* kHiddenShader = "shaders/editor/editorhidden.ssh";

private:
    EditorFilter();

    struct Entry
    {
        bool applied = false;
        EditorFilterType type = kFirstType;
    };

    void HideShowObject(uint32_t objectId, bool hide);

    static EditorFilter* instance;

    std::map<EditorFilterType, bool> m_filters;
    std::map<uint32_t, Entry> m_objects;
    SystemTimer m_timer;
    std::set<uint32_t> m_customFiltered;
};

} // namespace GAME
