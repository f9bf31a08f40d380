#pragma once

#include <string>
#include <vector>

// The sample host's embedded data set: a game database with a few records
// under "database/database.arz", a resource archive "sample.arc" and the
// English texts "Text_EN.arc", written into `folder`. Returns false when a
// file cannot be written.
bool WriteSampleData(std::string const& folder);

// A record of the data set's database that makes an entity.
std::string SampleEntityRecord();

// The resource files of the data set, as the file system names them.
std::vector<std::string> SampleResourceNames();

namespace GAME {
class World;
}

// The data set's two regions, side by side 1024 apart along x, put into the
// engine's world (levels are not streamed yet, so the world holds them
// without a map file).
void AddSampleRegions(GAME::World& world);
