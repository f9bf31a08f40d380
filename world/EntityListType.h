#pragma once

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

} // namespace GAME
