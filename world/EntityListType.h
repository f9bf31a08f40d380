#pragma once

#include "core/Containers.h"

#include <algorithm>
#include <cstddef>
#include <unordered_set>

namespace GAME {

// The filter of level and world entity lists.
enum EntityListType : int
{
    ENTITY_LIST_ALL = 0,
    // Entities that have done their initial update.
    ENTITY_LIST_UPDATED = 2,
    // Those that also answer GetIsPartOfLevel.
    ENTITY_LIST_PART_OF_LEVEL = 3,
};

// A predicate over entities (or other kept objects): true keeps the object.
template <class T> class FilterFunction
{
public:
    virtual ~FilterFunction() = default;
    virtual bool operator()(T const* object) const = 0;
};

// Keeps the first of each object among list[first..], in order: a walk that
// reaches one place twice lists what it holds once.
template <class T> void RemoveRepeatedEntries(mem::vector<T*>& list, size_t first)
{
    std::unordered_set<T*> seen;
    list.erase(std::remove_if(list.begin() + static_cast<std::ptrdiff_t>(first), list.end(),
                              [&seen](T* object) { return !seen.insert(object).second; }),
               list.end());
}

} // namespace GAME
