// Writes the starting corpus of animation_file_fuzz into the folder given:
// the animation files the tests read, both versions, with a text section.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/AnimationFileWriter.h"
#include "tests/support/FileContents.h"

#include <cmath>
#include <string>

using namespace GAME::Test;

namespace {

// Builds four keys for each of two tracks, identical for every version passed in; only the
// layout's version field differs.
AnimationLayout Walk(int version)
{
    AnimationLayout layout;
    layout.version = version;
    AnimationTrack root{"Bip01", {}};
    AnimationTrack arm{"Bip01 L UpperArm", {}};
    for (int i = 0; i < 4; ++i) {
        // Half the turn angle, as a quaternion needs: key 3 gives 0.15, a turn of 0.3 radians
        // about y, and sine with cosine keeps it unit length.
        float const half = 0.05f * static_cast<float>(i);
        GAME::Quat const turn(0.0f, std::sin(half), 0.0f, std::cos(half));
        root.keys.push_back({GAME::Vec3(static_cast<float>(i), 0.5f, 0.0f), turn, GAME::Vec3(1, 1, 1), GAME::Quat()});
        // Unlike the root, the arm stretches y and repeats the turn in its last field, so those
        // values vary too.
        arm.keys.push_back({GAME::Vec3(0.0f, 1.0f, 0.0f), turn, GAME::Vec3(1, 2, 1), turn});
    }
    layout.tracks = {root, arm};
    return layout;
}

bool WriteSeeds(std::string const& folder)
{
    AnimationLayout events = Walk(2);
    // Both frames, 1 and 2, fall within the four keys.
    events.text = R"(CallbackPoint { name = "footstep" frame = 2 }
CreateEntity { frame = 1 entity = "Records\Dust.dbr" attach = "Foot" }
RagDollData { effectType = "Fall" direction = "Push" elevation = "Upward" push = "Left" }
)";
    bool written = true;
    // The write comes before the && so one failure doesn't skip the remaining files.
    for (auto const& [name, layout] :
         {std::pair{"v1.anm", Walk(1)}, std::pair{"v2.anm", Walk(2)}, std::pair{"events.anm", events}})
        written = WriteFileContents(folder + "/" + name, MakeAnimationFile(layout)) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
