#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The sample host's embedded data set: a game database with a few records
// under "database/database.arz", a resource archive "sample.arc", the
// English texts "Text_EN.arc", the map SampleMapName(), a script, the
// canvas's 2D shaders under "shaders/" and the utility font style's font
// under "fonts/", and the ground's shaders, blade texture and point
// disturbance (SampleGround.h), written into `folder`. Returns false when a
// file cannot be written.
bool WriteSampleData(std::string const& folder);

// Writes one file of the data set the library's one way (platform/FileIO.h):
// the folders on the way made as this account, then the file replaced whole,
// so that nothing goes into another account's folder or through its link in
// a folder every account may write. The first failure is said in one line
// with its reason; every write after it is skipped and false, so that a
// refused folder is said once, not once per file.
bool WriteSampleFile(std::string const& path, std::string const& bytes);
bool WriteSampleFile(std::string const& path, std::vector<uint8_t> const& bytes);

// The data set's sounds: a quarter-second beep (16-bit, 44100 Hz) and a
// one-second hum (8-bit, 22050 Hz), as the file system names them.
std::string SampleSound2DName();
// The start area's ambient loop and music track, and their lengths.
std::string SampleWindName();
std::string SampleValleyName();
constexpr int kSampleWindMs = 1500;
constexpr int kSampleValleyMs = 2000;
std::string SampleSound3DName();

// The data set's script: it registers an update function that counts the
// frames it runs in ("ticks") and prints one line when it loads.
std::string SampleScriptName();

// A record of the data set's database that makes an entity.
std::string SampleEntityRecord();
// An actor of the data set's mesh, at scale 1.5, marked on the map.
std::string SampleActorRecord();
// A fire light placed in the start level.
std::string SampleFireRecord();

// The record of the effect entity the host places at the viewer's start,
// and the effect file it
// plays: one looping emitter of a textured particle, drawn with the additive
// particle shader.
std::string SampleEffectRecord();
std::string SampleEffectName();

// The resource files of the data set, as the file system names them.
std::vector<std::string> SampleResourceNames();

// The files the host's demonstrations read by their names in a run on the
// data set: the script, the walker's mesh and animation, the sparks' effect
// and the two sounds.
std::vector<std::string> SampleDemonstrationFiles();

// The data set's map, as the file system names it: three regions (two side
// by side 1024 apart along x, a cave below the first) whose levels hold
// three, two and one of the host's lamps, two spawn points, a quest file,
// mini-map images and a chunk of the host's own (kSampleMapTitleChunk).
std::string SampleMapName();

// The id of the host's chunk in the sample map: the map's title as a string.
constexpr int kSampleMapTitleChunk = 0x5348;

// The data set's skinned mesh (one root bone) and an animation of that bone
// walking along x, one unit a frame at 10 frames a second, as the file system
// names them.
std::string SampleMeshName();
std::string SampleAnimationName();

// The data set's two terrain types, bottom layer first: grass, and dirt
// painted over it.
std::vector<std::string> SampleTerrainTypes();

// The start level's ground, stored in the run-time form: cells a side (the
// ground runs from 0 to that in x and z of the first region), and a sample's
// height. Grass lies everywhere, dirt over the middle.
constexpr unsigned kSampleGroundCells = 256;
float SampleGroundHeight(unsigned x, unsigned z);
