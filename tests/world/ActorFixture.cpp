/*
 * Registers the fixture's actor class once per process, however many tests or threads ask.
 */
#include "tests/world/ActorFixture.h"

#include <mutex>

namespace GAME::Test {

RTTI_DEFINE_CLASS(TestActor, Actor)

void RegisterActorTestClasses()
{
    static std::once_flag once;
    std::call_once(once, [] { TestActor::GetStaticClassInfo().Register("TestActor"); });
}

} // namespace GAME::Test
