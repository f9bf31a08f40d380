// The library's own classes, registered in one list so that every parent's
// child order is fixed (static initialisation order across source files is
// not). A class joins this list, in its place, when its source lands.

#include "core/ClassInfo.h"
#include "core/Object.h"
#include "world/Entity.h"

namespace GAME {
namespace {

struct ClassEntry
{
    RTTI_ClassInfo* info;
    char const* name;
};

void RegisterEngineClasses()
{
    ClassEntry const entries[] = {
        {&Entity::GetStaticClassInfo(), "Entity"},
        {&Object::GetStaticClassInfo(), "Object"},
    };
    for (ClassEntry const& entry : entries)
        entry.info->Register(entry.name);
}

struct EngineClassRegistration
{
    EngineClassRegistration() { RegisterEngineClasses(); }
} const s_engineClassRegistration;

} // namespace
} // namespace GAME
