#pragma once

#include <cstring>
#include <ostream>
#include <string>

namespace GAME::Test {

// What the two ways a load opens a file ended with: the errno of a
// whole-file read (ReadWholeFile) and of an open for reading ranges below
// `root` (ReadOnlyFile::Open, as a folder source opens), 0 for one that
// loaded.
struct LoadErrors
{
    int whole = 0;
    int ranges = 0;

    bool operator==(LoadErrors const&) const = default;
};
LoadErrors TryLoads(std::string const& path, char const* root);

inline void PrintTo(LoadErrors const& errors, std::ostream* out)
{
    *out << "whole-file read: " << (errors.whole == 0 ? "loaded" : std::strerror(errors.whole))
         << "; ranges: " << (errors.ranges == 0 ? "loaded" : std::strerror(errors.ranges));
}

// Both refused with `error`.
inline LoadErrors BothRefused(int error)
{
    return LoadErrors{error, error};
}

} // namespace GAME::Test
