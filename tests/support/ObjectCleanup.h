#pragma once

namespace GAME::Test {

// Ends a test's objects: every registered object is queued for deletion and
// deleted, then the object manager itself is destroyed, so the next test
// starts with a fresh one.
void DestroyEveryObject();

} // namespace GAME::Test
