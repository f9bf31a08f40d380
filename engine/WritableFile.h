#pragma once

#include <string>

namespace GAME {

// Gives the owner read and write permission on an existing file, so that a
// file left read-only can be replaced; a missing file or a failure is ignored.
// Any thread.
void MakeFileWritable(std::string const& path);

} // namespace GAME
