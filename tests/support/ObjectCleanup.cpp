/*
 * Tears down the objects through the manager, which must outlive the flush.
 */
#include "tests/support/ObjectCleanup.h"

#include "core/Object.h"
#include "core/ObjectManager.h"

#include <vector>

namespace GAME::Test {

void DestroyEveryObject()
{
    ObjectManager* objects = ObjectManager::Get();
    std::vector<Object const*> alive;
    // The loop walks this separate list, so queueing an object cannot disturb the iteration.
    objects->GetObjectList(alive);
    for (Object const* object : alive)
        objects->DestroyObjectEx(const_cast<Object*>(object), __FILE__, __LINE__);
    objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
    ObjectManager::Destroy();
}

} // namespace GAME::Test
