#pragma once

#include "world/Actor.h"
#include "world/Entity.h"

namespace GAME::Fuzz {

// An entity that lives on the stack, without the object manager.
class FuzzEntity : public Entity
{
public:
    ~FuzzEntity() override = default;
};

// An actor that lives on the stack, without the object manager.
class FuzzActor final : public Actor
{
public:
    ~FuzzActor() override = default;
};

} // namespace GAME::Fuzz
