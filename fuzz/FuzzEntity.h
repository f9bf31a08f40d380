#pragma once

#include "world/Entity.h"

namespace GAME::Fuzz {

// An entity that lives on the stack, without the object manager.
class FuzzEntity : public Entity
{
public:
    ~FuzzEntity() override = default;
};

} // namespace GAME::Fuzz
