#pragma once

// The seed writers of the fuzz targets, gathered in one program (one link
// instead of one per target): `fuzz_seeds <writer> <corpus folder>` writes a
// target's starting corpus into the folder. Each writer's file registers its
// function under the name the build gives the file (its stem), so that one
// writer can seed several targets.

#include <map>
#include <string>

namespace GAME::Test {

using SeedWriter = bool (*)(std::string const& folder);

inline std::map<std::string, SeedWriter>& RegisteredSeedWriters()
{
    static std::map<std::string, SeedWriter> writers;
    return writers;
}

struct SeedWriterRegistration
{
    SeedWriterRegistration(char const* name, SeedWriter writer) { RegisteredSeedWriters()[name] = writer; }
};

} // namespace GAME::Test

// Registers `writer` (true when every seed was written) as this file's.
#define ENGINE_REGISTER_SEED_WRITER(writer)                                                                       \
    namespace {                                                                                                   \
    GAME::Test::SeedWriterRegistration const seedWriterRegistration(ENGINE_SEED_WRITER_NAME, writer);            \
    }
