/*
 * Checks how a particle effect keeps its named emitter definitions in order, writes them to disk
 * and reads them back, including what happens when a save or load fails. Tests either edit an
 * effect in memory, go through a mounted file system over a temporary folder, or build byte
 * buffers by hand for the loader. The buffers start with a version word of 101, followed by
 * entries made of a name and a definition block. The fixture owns the folder, the recorded log and
 * the recorded dialogs, so log and dialogs must be cleared between cases that count their
 * contents.
 */
#include "effects/EffectData.h"

#include "core/BinaryWriter.h"
#include "effects/EmitterData.h"
#include "platform/Dialogs.h"
#include "platform/FileIO.h"
#include "resources/FileSystem.h"
#include "tests/support/EffectFileWriter.h"
#include "tests/support/FailedSteps.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnprivilegedFiles.h"
#include "tests/support/WrittenBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace GAME {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr char const* kWrongVersion = "LOAD_EFFECT:Wrong Version or Incompatible File.";

// The string starts empty, so an empty result stands for an unnamed emitter as well as for a
// GetName that wrote nothing.
std::string NameOf(EffectData const& effect, int index)
{
    std::string name;
    effect.GetName(index, name);
    return name;
}

bool Load(EffectData& effect, Bytes const& bytes)
{
    return effect.BufferLoad(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The two vectors must be different objects, because inserting a vector's own range into itself is
// undefined.
void Append(Bytes& bytes, Bytes const& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

using Test::WrittenBytes;

Bytes Word(uint32_t value)
{
    BinaryWriter writer(0);
    writer.WriteUInt32(value);
    return WrittenBytes(writer);
}

// Uses the writer's own string layout, a length word and then the characters, so a test can place
// a name in front of a block exactly as the loader expects it.
Bytes NameBytes(std::string const& name)
{
    BinaryWriter writer(0);
    writer.WriteString(name);
    return WrittenBytes(writer);
}

// Serialises a definition so that two of them can be compared byte for byte. A field that
// BinaryWrite leaves out would not show up in such a comparison.
Bytes BlockOf(EmitterData const& definition)
{
    BinaryWriter writer(0);
    definition.BinaryWrite(writer);
    return WrittenBytes(writer);
}

class EffectDataTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The callback captures this fixture, which is why TearDown must unset it: a dialog raised
        // later would otherwise write into a destroyed object. Returning OK answers the request at
        // once, so no test waits for a click.
        SetDialogCallback([this](DialogRequest const& request) {
            m_dialogs.push_back(std::string(request.caption) + "|" + request.text);
            return kMessageBoxOk;
        });
        // The folder source lists its files when mounted: the effect the
        // tests save over exists by then.
        ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("effects/fire.pfx"), std::string("old")));
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().string().c_str(), nullptr, false, false, false);
    }
    void TearDown() override { SetDialogCallback(nullptr); }

    GAME::Test::RecordingEngine m_engine;
    // Declared before the file system, so it is destroyed after it and the folder outlives the
    // source mounted on it.
    GAME::Test::TempDir m_dir;
    FileSystem m_fileSystem;
    // One "caption|text" entry per dialog, in the order they were raised, for example "ERROR|Could
    // not open: ...".
    std::vector<std::string> m_dialogs;
};

TEST_F(EffectDataTest, EditingTheListKeepsNamesBesideTheirDefinitions)
{
    EffectData effect;
    EXPECT_EQ(effect.GetNumEmitters(), 0u);
    auto* first = new EmitterData;
    auto* second = new EmitterData;
    effect.AddEmitterData(first);
    // A null definition must add neither a slot nor a name, hence the count of 2 after three
    // calls.
    effect.AddEmitterData(nullptr);
    effect.AddEmitterData(second);
    ASSERT_EQ(effect.GetNumEmitters(), 2u);
    EXPECT_EQ(NameOf(effect, 0), "New Emitter");
    effect.SetName(0, "Sparks");
    effect.SetName(1, "Smoke");

    // With two emitters the valid indices are 0 and 1. One past the end and a negative index both
    // give null and leave the list as it was.
    EXPECT_EQ(effect.RemoveEmitterData(2), nullptr);
    EXPECT_EQ(effect.RemoveEmitterData(-1), nullptr);
    // Removal hands the definition back to the caller, who has to delete it.
    std::unique_ptr<EmitterData> removed(effect.RemoveEmitterData(0));
    EXPECT_EQ(removed.get(), first);
    ASSERT_EQ(effect.GetNumEmitters(), 1u);
    EXPECT_EQ(effect.GetEmitterData(0), second);
    // Name and definition must be erased together. If just the definition went, slot 0 would hold
    // the second emitter under the name "Sparks".
    EXPECT_EQ(NameOf(effect, 0), "Smoke");
}

TEST_F(EffectDataTest, SlotAccessorsReachTheDefinition)
{
    EffectData effect;
    effect.AddEmitterData(new EmitterData);
    effect.ImageLoad(0, "Effects/a.tex");
    effect.ShaderLoad(0, "Shaders/Particle/ParticleCombine.ssh");
    effect.DropDecalLoad(0, "records/fx/b.dbr");
    effect.SetBoolean(0, EmitterData::travelToTarget, true);
    effect.SetInteger(0, EmitterData::frameRate, 24);
    effect.SetFloat(0, EmitterData::initialRotationX, 90.0f);
    // Comes after DropDecalLoad on purpose: c.dbr is the value expected below, so the last write
    // wins.
    effect.SetString(0, EmitterData::dropDecalName, "records/fx/c.dbr");
    effect.SetLoop(0, true);

    EmitterData const& definition = *effect.GetEmitterData(0);
    EXPECT_EQ(definition.GetTextureName(), "Effects/a.tex");
    EXPECT_EQ(effect.GetString(0, EmitterData::shaderName), "Shaders/Particle/ParticleCombine.ssh");
    EXPECT_EQ(effect.GetString(0, EmitterData::dropDecalName), "records/fx/c.dbr");
    EXPECT_TRUE(effect.GetBoolean(0, EmitterData::travelToTarget));
    EXPECT_EQ(effect.GetInteger(0, EmitterData::frameRate), 24);
    EXPECT_EQ(effect.GetFloat(0, EmitterData::initialRotationX), 90.0f);
    EXPECT_TRUE(effect.GetLoop(0));
    // The loop flag set on the slot has to reach the definition's curves; lightRadius is the one
    // sampled.
    EXPECT_TRUE(definition.GetCurve(EmitterData::lightRadius).GetLoop());
}

TEST_F(EffectDataTest, SavedEffectLoadsBackInOrder)
{
    EffectData written;
    GAME::Test::AddSampleEmitters(written, 2);
    // The two escapes are the UTF-8 bytes of an accented e. The hex escape ends at the m, which is
    // not a hex digit.
    written.SetName(1, "Second \xC3\xA9mitter");
    std::string const fullPath = m_dir.File("effects/fire.pfx");
    ASSERT_TRUE(written.Save(fullPath.c_str(), &m_fileSystem));
    // Saved again over the file it found, by its name within the sources.
    written.SetFloat(0, EmitterData::particleLife, 7.0f);
    // The backslash and capitals must resolve to the file already at effects/fire.pfx. If a second
    // file were created instead, the disk would still hold the bytes from before particleLife
    // became 7 and the comparison below would fail.
    ASSERT_TRUE(written.Save("Effects\\Fire.pfx", &m_fileSystem));
    EXPECT_TRUE(m_dialogs.empty());
    auto const onDisk = GAME::Test::ReadFileContents(fullPath);
    ASSERT_TRUE(onDisk.has_value());
    Bytes const expected = GAME::Test::EffectFileBytes(written);
    EXPECT_EQ(Bytes(onDisk->begin(), onDisk->end()), expected);

    EffectData read;
    ASSERT_TRUE(read.Load("effects/fire.pfx", &m_fileSystem));
    ASSERT_EQ(read.GetNumEmitters(), 2u);
    EXPECT_EQ(NameOf(read, 0), "Emitter 0");
    EXPECT_EQ(NameOf(read, 1), "Second \xC3\xA9mitter");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(BlockOf(*read.GetEmitterData(i)), BlockOf(*written.GetEmitterData(i)));
    }
    EXPECT_EQ(read.GetFloat(0, EmitterData::particleLife), 7.0f);
    EXPECT_EQ(read.GetString(1, EmitterData::dropDecalName), "records/fx/scorch.dbr");
    EXPECT_EQ(GAME::Test::EffectFileBytes(read), expected);
}

// A save that fails or is killed at any of its steps leaves the effect file
// it replaces whole, or the new one.
TEST_F(EffectDataTest, ASaveFailingAtAnyStepLeavesThePreviousFileOrTheNewOne)
{
    EffectData effect;
    GAME::Test::AddSampleEmitters(effect, 1);
    Bytes const previousBytes = GAME::Test::EffectFileBytes(effect);
    GAME::Test::AddSampleEmitters(effect, 2);
    Bytes const replacementBytes = GAME::Test::EffectFileBytes(effect);
    // Built from iterators rather than a C string, so zero bytes inside the binary data are kept.
    std::string const previous(previousBytes.begin(), previousBytes.end());
    std::string const replacement(replacementBytes.begin(), replacementBytes.end());
    std::string const path = m_dir.File("effects/fire.pfx");

    EXPECT_TRUE(GAME::Test::ReplacesWholeAtEveryStep(path, previous, replacement,
                                                     [&] { return effect.Save("effects/fire.pfx", &m_fileSystem); }));
    // Once the helper has gone through the steps, the file on disk must be the complete
    // replacement and load as such.
    EffectData read;
    ASSERT_TRUE(read.Load("effects/fire.pfx", &m_fileSystem));
    EXPECT_EQ(read.GetNumEmitters(), effect.GetNumEmitters());
    EXPECT_EQ(GAME::Test::EffectFileBytes(read), replacementBytes);
}

// A full disk or a failed rename is said in one line naming the effect file
// and the system's reason.
TEST_F(EffectDataTest, AFailedSaveIsSaidInOneLineWithItsReason)
{
    EffectData effect;
    GAME::Test::AddSampleEmitters(effect, 2);
    struct Case
    {
        FileFault fault;
        size_t count;
        // The wording is the system's text for the error codes ENOSPC and EIO.
        char const* reason;
    } const cases[] = {
        {FileFault::ShortWrite, 10, "No space left on device"},
        {FileFault::FailedRename, 0, "Input/output error"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.reason);
        m_engine.ClearMessages();
        InjectFileFault(c.fault, c.count);
        bool const saved = effect.Save("effects/fire.pfx", &m_fileSystem);
        // Disarmed before any check, since a failing ASSERT returns from the test and an armed
        // fault would then hit later file work.
        InjectFileFault(FileFault::None);
        EXPECT_FALSE(saved);
        std::vector<std::string> const errors = m_engine.ErrorLines();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("fire.pfx"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    }
}

TEST_F(EffectDataTest, FilesThatCannotBeOpenedAreToldInAMessageBox)
{
    EffectData effect;
    GAME::Test::AddSampleEmitters(effect, 1);
    // The source listed just effects/fire.pfx when it was mounted, so this name resolves to
    // nothing. A null file system must end in the same message.
    EXPECT_FALSE(effect.Save("effects/new.pfx", &m_fileSystem));
    EXPECT_FALSE(effect.Save("effects/new.pfx", nullptr));
    EXPECT_FALSE(effect.Load("effects/missing.pfx", &m_fileSystem));
    // A load that never opens its file leaves the current emitters alone, unlike a buffer with a
    // wrong version, which empties the list.
    EXPECT_EQ(effect.GetNumEmitters(), 1u);
    EXPECT_EQ(m_dialogs, (std::vector<std::string>{"ERROR|Could not open: effects/new.pfx  for saving.",
                                                   "ERROR|Could not open: effects/new.pfx  for saving.",
                                                   "ERROR|Could not open: effects/missing.pfx  for loading."}));
}

// An effect file that cannot be opened for saving is said in one line that
// names it and gives the system's reason, besides the message box.
TEST_F(EffectDataTest, AFileThatCannotBeOpenedForSavingIsLoggedWithItsReason)
{
    EffectData effect;
    GAME::Test::AddSampleEmitters(effect, 1);
    std::filesystem::create_directories(m_dir.File("effects/folder.pfx"));
    std::filesystem::create_directories(m_dir.File("readonly"));
    // Read and execute without write lets names in the folder be looked up but no file be created
    // there.
    std::filesystem::permissions(m_dir.File("readonly"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    struct Case
    {
        char const* what;
        std::string path;
        FileFault fault;
        char const* reason;
    } const cases[] = {
        {"a folder at the target", m_dir.File("effects/folder.pfx"), FileFault::None, "Is a directory"},
        {"a read-only folder", m_dir.File("readonly/new.pfx"), FileFault::None, "Permission denied"},
        {"a failing disk", m_dir.File("effects/fire.pfx"), FileFault::KilledAtStep, "Input/output error"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        m_engine.ClearMessages();
        m_dialogs.clear();
        bool saved;
        {
            // Permission bits do not bind root, so the read-only case depends on this guard. The
            // inner block limits it to the save itself.
            GAME::Test::UnprivilegedFiles const unprivileged;
            InjectFileFault(c.fault, 0);
            saved = effect.Save(c.path.c_str(), &m_fileSystem);
            InjectFileFault(FileFault::None);
        }
        EXPECT_FALSE(saved);
        std::vector<std::string> const errors = m_engine.ErrorLines();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("'" + c.path + "'"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        EXPECT_EQ(m_dialogs.size(), 1u);
    }
    std::filesystem::permissions(m_dir.File("readonly"), std::filesystem::perms::owner_all);
    // The result is an optional, so a missing file would fail here just as changed contents would.
    EXPECT_EQ(GAME::Test::ReadFileContents(m_dir.File("effects/fire.pfx")), "old");
}

TEST_F(EffectDataTest, VersionOnlyAndWrongVersions)
{
    EffectData effect;
    GAME::Test::AddSampleEmitters(effect, 2);
    // A version word with nothing after it is a valid effect with no emitters, and loading it
    // replaces the two already present.
    EXPECT_TRUE(Load(effect, Word(101)));
    EXPECT_EQ(effect.GetNumEmitters(), 0u);
    EXPECT_FALSE(m_engine.Logged(kWrongVersion));

    // In order: a neighbouring version, 101 with its bytes reversed (0x65 is 101), a word one byte
    // short, and no data at all.
    Bytes versions[] = {Word(100), Word(0x65000000), Bytes{101, 0, 0}, Bytes{}};
    Append(versions[0], NameBytes("x"));
    for (Bytes const& bytes : versions) {
        SCOPED_TRACE(bytes.size());
        m_engine.ClearMessages();
        // Refilled for each case, so that a count of zero proves the failed load emptied the list.
        GAME::Test::AddSampleEmitters(effect, 1);
        EXPECT_FALSE(Load(effect, bytes));
        EXPECT_EQ(effect.GetNumEmitters(), 0u);
        EXPECT_EQ(m_engine.CountLogged(kWrongVersion), 1u);
    }
    EXPECT_FALSE(effect.BufferLoad(nullptr, 16));
    EXPECT_EQ(effect.GetNumEmitters(), 0u);
}

TEST_F(EffectDataTest, OldAndNewBlocksMix)
{
    GAME::Test::OldEmitterBlock old;
    old.sourceBlend = 6;
    old.destinationBlend = 8;
    old.textureName = "Effects/Old/spark.tex";
    EmitterData modern;
    modern.SetTextureName("Effects/New/glow.tex");

    // The version word stands once at the front, so the loader has to tell old blocks from new
    // ones entry by entry.
    Bytes bytes = Word(101);
    Append(bytes, NameBytes("old"));
    Append(bytes, GAME::Test::OldEmitterBlockBytes(old));
    Append(bytes, NameBytes("new"));
    Append(bytes, BlockOf(modern));
    EffectData effect;
    ASSERT_TRUE(Load(effect, bytes));
    ASSERT_EQ(effect.GetNumEmitters(), 2u);
    EXPECT_EQ(NameOf(effect, 0), "old");
    EXPECT_EQ(effect.GetString(0, EmitterData::textureName), "Effects/Old/spark.tex");
    // The test gives the old entry blend values 6 and 8 but no shader, yet the loaded definition
    // must name one.
    EXPECT_EQ(effect.GetString(0, EmitterData::shaderName), "Shaders/Particle/ParticleCombine.ssh");
    EXPECT_EQ(NameOf(effect, 1), "new");
    EXPECT_EQ(effect.GetString(1, EmitterData::textureName), "Effects/New/glow.tex");
}

TEST_F(EffectDataTest, OverlongNameLeavesTheEmitterUnnamed)
{
    // Only the name's length word is consumed; the block follows it.
    Bytes bytes = Word(101);
    // 0x100001 is 1048577, one more than 2 to the 20th. No characters follow it, so a loader that
    // tried to skip that many bytes would run past the block.
    Append(bytes, Word(0x100001));
    Append(bytes, BlockOf(EmitterData()));
    EffectData effect;
    ASSERT_TRUE(Load(effect, bytes));
    ASSERT_EQ(effect.GetNumEmitters(), 1u);
    EXPECT_EQ(NameOf(effect, 0), "");
}

TEST_F(EffectDataTest, EntriesCutShortEndTheListBeforeThem)
{
    EffectData written;
    GAME::Test::AddSampleEmitters(written, 3);
    Bytes const whole = GAME::Test::EffectFileBytes(written);
    // The samples are the same in both files, so the size of the two-emitter file is the offset at
    // which the third entry begins.
    Bytes const firstTwo = [&] {
        EffectData two;
        GAME::Test::AddSampleEmitters(two, 2);
        return GAME::Test::EffectFileBytes(two);
    }();
    // Every cut inside the third entry keeps the first two emitters.
    for (size_t length = firstTwo.size() + 1; length < whole.size(); length += 13) {
        SCOPED_TRACE(length);
        m_engine.ClearMessages();
        EffectData effect;
        EXPECT_FALSE(effect.BufferLoad(whole.data(), static_cast<uint32_t>(length)));
        ASSERT_EQ(effect.GetNumEmitters(), 2u);
        EXPECT_EQ(NameOf(effect, 1), "Emitter 1");
        // The number in the message is the zero-based index, so the third entry is Emitter 2.
        EXPECT_TRUE(m_engine.Logged("LOAD_EFFECT:Emitter 2 is cut short or damaged"));
    }
    // A name running past the end, then nothing that reads as a block.
    Bytes bytes = Word(101);
    // The name claims 1000 characters while two bytes remain, so the first entry already fails and
    // the list stays empty.
    Append(bytes, Word(1000));
    Append(bytes, Bytes{'a', 'b'});
    EffectData effect;
    EXPECT_FALSE(Load(effect, bytes));
    EXPECT_EQ(effect.GetNumEmitters(), 0u);
}

TEST_F(EffectDataTest, AllocatedSizeCountsListsNamesAndDefinitions)
{
    EffectData effect;
    EXPECT_EQ(effect.GetAllocatedSize(), 0u);
    GAME::Test::AddSampleEmitters(effect, 2);
    uint32_t const definitions = 2 * sizeof(EmitterData) + effect.GetEmitterData(0)->GetAllocatedSize() +
                                 effect.GetEmitterData(1)->GetAllocatedSize();
    // The definitions are a lower bound: two objects plus what each reports for itself. The names
    // and the lists holding them must push the total strictly above it.
    EXPECT_GT(effect.GetAllocatedSize(), definitions);
}

} // namespace
} // namespace GAME
