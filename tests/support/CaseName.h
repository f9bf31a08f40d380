#pragma once

#include <string>

namespace GAME::Test {

// Names a parameterised test's cases by their `name` member, so that the test
// list and a failure say which row ran.
struct CaseName
{
    template <class Info> std::string operator()(Info const& info) const { return info.param.name; }
};

} // namespace GAME::Test
