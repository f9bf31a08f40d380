/*
 * Holds the game's settings and moves them between memory and a text file of "key = value" lines.
 * One table, kDescriptors, names each option with its kind, its index and its group, and the
 * constructor, Read, Save, SetToDefaults and PrintToConsole all walk it and switch on the kind.
 * There are two sets of values: m_current, which is saved and listed, and m_default, which
 * SetToDefaults copies from. LoadDefaults fills both from a file, Load only the current one, so
 * LoadDefaults has to run before Load if the user's own settings are to win.
 */
#include "engine/Options.h"

#include "core/ConfigFile.h"
#include "core/Log.h"
#include "core/NumberText.h"
#include "engine/Engine.h"
#include "graphics/GraphicsEngine.h"
#include "platform/FileIO.h"
#include "resources/AtomicFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace GAME {
namespace {

// Chooses which array of Values an option lives in, and with it how its text is read and written.
enum Kind
{
    KIND_FLOAT = 0,
    KIND_INT = 1,
    KIND_INT2 = 2,
    KIND_BOOL = 3,
    KIND_QUALITY = 4,
    KIND_DEVICE = 5,
    KIND_STRING = 6,
};

// One row per option. A new option needs a row here as well as its enumerator, or it is neither
// read, saved, reset nor listed.
struct Descriptor
{
    // The name in the options file and in the listing. Changing it orphans the value in files
    // already saved.
    char const* key;
    // The position within the array of this row's kind. Indices of different kinds overlap, so a
    // test such as i == networkMTU means something only inside the case of the right kind.
    int index;
    Kind kind;
    // Used by SetToDefaults alone, to pick the rows that one reset touches.
    Options::GroupName group;
    // The current value the constructor gives (int pairs and strings start
    // empty): a float, an int, 0/1 for a bool or a quality level.
    float builtIn;
};

using O = Options;

// File order.
constexpr Descriptor kDescriptors[] = {
    {"quickBuy", O::quickBuy, KIND_BOOL, O::GROUP_GAMEPLAY, 1},
    {"lockItemPickup", O::lockItemPickup, KIND_BOOL, O::GROUP_GAMEPLAY, 1},
    {"mapZoom", O::mapZoom, KIND_FLOAT, O::GROUP_GAMEPLAY, 0.5f},
    {"importedCharacters", O::importedCharacters, KIND_BOOL, O::GROUP_GAMEPLAY, 0},
    {"lockMapRotation", O::lockMapRotation, KIND_BOOL, O::GROUP_GAMEPLAY, 0},
    {"cameraShake", O::cameraShake, KIND_BOOL, O::GROUP_GAMEPLAY, 1},
    {"gore", O::gore, KIND_BOOL, O::GROUP_GAMEPLAY, 1},
    {"questwidgetopen", O::questwidgetopen, KIND_BOOL, O::GROUP_GAMEPLAY, 1},
    {"corpsePersistence", O::corpsePersistence, KIND_FLOAT, O::GROUP_GAMEPLAY, 0.5f},
    {"blood", O::blood, KIND_INT, O::GROUP_GAMEPLAY, 1},
    {"reportStats", O::reportStats, KIND_INT, O::GROUP_GAMEPLAY, 0},
    {"targetLock", O::targetLock, KIND_BOOL, O::GROUP_GAMEPLAY, 0},
    {"inactiveUpdateRate", O::inactiveUpdateRate, KIND_FLOAT, O::GROUP_GAMEPLAY, 0},
    {"cloudSaving", O::cloudSaving, KIND_BOOL, O::GROUP_GAMEPLAY, 1},
    {"gamepadSupport", O::gamepadSupport, KIND_BOOL, O::GROUP_GAMEPLAY, 1},
    {"breakingMoveTo", O::breakingMoveTo, KIND_BOOL, O::GROUP_GAMEPLAY, 1},
    {"classicCasting", O::classicCasting, KIND_BOOL, O::GROUP_GAMEPLAY, 0},
    {"gamepadTargetLock", O::gamepadTargetLock, KIND_BOOL, O::GROUP_GAMEPLAY, 1},
    {"autoLootRelics", O::autoLootRelics, KIND_BOOL, O::GROUP_GAMEPLAY, 0},
    {"showMonsterLevelOnRollover", O::showMonsterLevelOnRollover, KIND_BOOL, O::GROUP_INTERFACE, 1},
    {"displayDamage", O::displayDamage, KIND_BOOL, O::GROUP_INTERFACE, 1},
    {"critMultipliers", O::critMultipliers, KIND_BOOL, O::GROUP_INTERFACE, 0},
    {"targetOutline", O::targetOutline, KIND_BOOL, O::GROUP_INTERFACE, 1},
    {"monsterBars", O::monsterBars, KIND_BOOL, O::GROUP_INTERFACE, 1},
    {"playerBars", O::playerBars, KIND_BOOL, O::GROUP_INTERFACE, 1},
    {"playerLocalBar", O::playerLocalBar, KIND_BOOL, O::GROUP_INTERFACE, 0},
    {"petBars", O::petBars, KIND_BOOL, O::GROUP_INTERFACE, 0},
    {"playerHealth", O::playerHealth, KIND_BOOL, O::GROUP_INTERFACE, 1},
    {"monsterHealth", O::monsterHealth, KIND_BOOL, O::GROUP_INTERFACE, 1},
    {"monsterIcons", O::monsterIcons, KIND_BOOL, O::GROUP_INTERFACE, 1},
    {"monsterBarsUndamaged", O::monsterBarsUndamaged, KIND_BOOL, O::GROUP_INTERFACE, 0},
    {"tutorialTips", O::tutorialTips, KIND_BOOL, O::GROUP_INTERFACE, 1},
    {"errorMessages", O::errorMessages, KIND_BOOL, O::GROUP_INTERFACE, 1},
    {"autoItemTooltips", O::autoItemTooltips, KIND_BOOL, O::GROUP_INTERFACE, 1},
    {"extraRollovers", O::extraRollovers, KIND_BOOL, O::GROUP_INTERFACE, 1},
    {"sortConfirmBypass", O::sortConfirmBypass, KIND_BOOL, O::GROUP_INTERFACE, 0},
    {"textureQuality", O::textureQuality, KIND_QUALITY, O::GROUP_VIDEO, O::QUALITY_MEDIUM},
    {"shadowQuality", O::shadowQuality, KIND_QUALITY, O::GROUP_VIDEO, O::QUALITY_MEDIUM},
    {"shadows", O::shadows, KIND_BOOL, O::GROUP_VIDEO, 1},
    {"weatherQuality", O::weatherQuality, KIND_QUALITY, O::GROUP_VIDEO, O::QUALITY_MEDIUM},
    {"weatherEnabled", O::weatherEnabled, KIND_BOOL, O::GROUP_VIDEO, 1},
    {"depthOfField", O::depthOfField, KIND_BOOL, O::GROUP_VIDEO, 1},
    {"softParticles", O::softParticles, KIND_BOOL, O::GROUP_VIDEO, 1},
    {"reflectionQuality", O::reflectionQuality, KIND_QUALITY, O::GROUP_VIDEO, O::QUALITY_MEDIUM},
    {"detailLevel", O::detailLevel, KIND_QUALITY, O::GROUP_VIDEO, O::QUALITY_MEDIUM},
    {"resolution", O::resolution, KIND_INT2, O::GROUP_VIDEO, 0},
    {"refreshRate", O::refreshRate, KIND_INT2, O::GROUP_VIDEO, 0},
    {"windowPosition", O::windowPosition, KIND_INT2, O::GROUP_VIDEO, 0},
    {"antiAliasing", O::antiAliasing, KIND_INT, O::GROUP_VIDEO, 1},
    {"anisotropicFiltering", O::anisotropicFiltering, KIND_INT, O::GROUP_VIDEO, 1},
    {"screenMode", O::screenMode, KIND_INT, O::GROUP_VIDEO, 0},
    {"syncToRefresh", O::syncToRefresh, KIND_BOOL, O::GROUP_VIDEO, 1},
    {"tripleBuffer", O::tripleBuffer, KIND_BOOL, O::GROUP_VIDEO, 0},
    {"detailObjects", O::detailObjects, KIND_BOOL, O::GROUP_VIDEO, 1},
    {"advancedEffects", O::advancedEffects, KIND_BOOL, O::GROUP_VIDEO, 1},
    {"brightness", O::brightness, KIND_FLOAT, O::GROUP_VIDEO, 0.5f},
    {"contrast", O::contrast, KIND_FLOAT, O::GROUP_VIDEO, 0.5f},
    {"gamma", O::gamma, KIND_FLOAT, O::GROUP_VIDEO, 0.5f},
    {"fxQuality", O::fxQuality, KIND_QUALITY, O::GROUP_VIDEO, O::QUALITY_MEDIUM},
    {"lightingQuality", O::lightingQuality, KIND_QUALITY, O::GROUP_VIDEO, O::QUALITY_MEDIUM},
    {"uiScale", O::uiScale, KIND_FLOAT, O::GROUP_VIDEO, 0.5f},
    {"device", O::device, KIND_INT, O::GROUP_VIDEO, 0},
    {"colorblind", O::colorblind, KIND_INT, O::GROUP_VIDEO, 0},
    {"alphatocoverage", O::alphatocoverage, KIND_BOOL, O::GROUP_VIDEO, 1},
    {"ambientocclusion", O::ambientocclusion, KIND_BOOL, O::GROUP_VIDEO, 1},
    {"deferredrendering", O::deferredrendering, KIND_BOOL, O::GROUP_VIDEO, 0},
    {"fxaa", O::fxaa, KIND_BOOL, O::GROUP_VIDEO, 1},
    {"masterVolume", O::masterVolume, KIND_FLOAT, O::GROUP_AUDIO, 1},
    {"musicVolume", O::musicVolume, KIND_FLOAT, O::GROUP_AUDIO, 1},
    {"effectsVolume", O::effectsVolume, KIND_FLOAT, O::GROUP_AUDIO, 1},
    {"ambientVolume", O::ambientVolume, KIND_FLOAT, O::GROUP_AUDIO, 1},
    {"dialogVolume", O::dialogVolume, KIND_FLOAT, O::GROUP_AUDIO, 1},
    {"rockOn", O::rockOn, KIND_BOOL, O::GROUP_AUDIO, 0},
    {"speakerType", O::speakerType, KIND_INT, O::GROUP_AUDIO, 1},
    {"soundDevice", O::soundDevice, KIND_INT, O::GROUP_AUDIO, 0},
    {"errorSpeech", O::errorSpeech, KIND_BOOL, O::GROUP_AUDIO, 1},
    {"captureDevice", O::captureDevice, KIND_INT, O::GROUP_AUDIO, 0},
    {"micLoopback", O::micLoopback, KIND_BOOL, O::GROUP_AUDIO, 0},
    {"voiceVolume", O::voiceVolume, KIND_FLOAT, O::GROUP_AUDIO, 1},
    {"voicechatEnabled", O::voicechatEnabled, KIND_BOOL, O::GROUP_AUDIO, 0},
    {"voicechatPushToTalk", O::voicechatPushToTalk, KIND_BOOL, O::GROUP_AUDIO, 0},
    {"networkAdapter", O::networkAdapter, KIND_STRING, O::GROUP_NETWORK, 0},
    {"networkMTU", O::networkMTU, KIND_INT, O::GROUP_NETWORK, 1400},
    {"UPnPEnable", O::UPnPEnable, KIND_BOOL, O::GROUP_NETWORK, 1},
    {"language", O::language, KIND_STRING, O::GROUP_SYSTEM, 0},
    {"datapath", O::datapath, KIND_STRING, O::GROUP_SYSTEM, 0},
    {"developer", O::developer, KIND_BOOL, O::GROUP_SYSTEM, 0},
    {"forceSingleProcessorMode", O::forceSingleProcessorMode, KIND_BOOL, O::GROUP_SYSTEM, 0},
    {"maxResourceThreads", O::maxResourceThreads, KIND_INT, O::GROUP_SYSTEM, 1},
    {"skipCompatibilityChecks", O::skipCompatibilityChecks, KIND_BOOL, O::GROUP_SYSTEM, 0},
    {"useArchives", O::useArchives, KIND_BOOL, O::GROUP_SYSTEM, 1},
    {"setupComplete", O::setupComplete, KIND_BOOL, O::GROUP_SYSTEM, 0},
};

// Fails the build when an option is added without a row, or a row without an option. It compares
// totals only: a row listed twice while another is left out, or one given the wrong kind, still
// passes.
static_assert(std::size(kDescriptors) == int(O::kNumFloats) + int(O::kNumInts) + int(O::kNumInt2s) + int(O::kNumBools) +
                                             int(O::kNumQualities) + int(O::kNumStrings));

// The floats the engine converts, or hands on, within a range: a file's value
// beyond it is held to the nearer end, so that no damaged or hand-edited file
// reaches a conversion that overflows. The gamma places (brightness, contrast,
// gamma) are not held here: the graphics engine clamps them where it maps them
// onto the device's ranges, so they read back as they were set and saved. The
// other floats are the host's.
struct FloatRange
{
    Options::FloatName name;
    float low;
    float high;
};

// A float without a row here is taken from the file as it is, provided that it is finite.
constexpr FloatRange kFloatRanges[] = {
    // Gains for the sound plug-in, which takes 0 to 1.
    {O::masterVolume, 0.0f, 1.0f},
    {O::musicVolume, 0.0f, 1.0f},
    {O::effectsVolume, 0.0f, 1.0f},
    {O::ambientVolume, 0.0f, 1.0f},
    {O::dialogVolume, 0.0f, 1.0f},
    {O::voiceVolume, 0.0f, 1.0f},
    // From the smallest interface (0, factor 0.7) to the largest (1, factor
    // 1.8); font sizes are scaled by the factor into whole numbers.
    {O::uiScale, 0.0f, 1.0f},
};

// The words of the options file, by level.
char const* const kQualityWords[] = {"low", "medium", "high", "very high", "ultra"};
// The words of the option listing, by level.
char const* const kQualityTitles[] = {"Low", "Medium", "High", "Very High", "Ultra"};

// A finite value read for the float `name`, held to that option's range.
float HeldToRange(char const* key, Options::FloatName name, float value)
{
    for (FloatRange const& range : kFloatRanges) {
        if (range.name != name)
            continue;
        // The value must be finite on entry, which Read sees to: a NaN fails both comparisons and
        // would come out as the high end. A masterVolume of 3 becomes 1 and one of -0.5 becomes 0,
        // each with a warning.
        if (value >= range.low && value <= range.high)
            return value;
        float const held = value < range.low ? range.low : range.high;
        Log(LOG_WARNING, "Options: %s = %g is out of range, %g is used", key, static_cast<double>(value),
            static_cast<double>(held));
        return held;
    }
    return value;
}

// Compares exactly, case included, so "High" reads as medium, as does any unknown word. The words
// must stay the same as those in kQualityWords, or a saved level would not come back.
Options::Quality QualityFromWord(std::string const& word)
{
    if (word == "ultra")
        return O::QUALITY_ULTRA;
    if (word == "very high")
        return O::QUALITY_VERY_HIGH;
    if (word == "high")
        return O::QUALITY_HIGH;
    if (word == "low")
        return O::QUALITY_LOW;
    return O::QUALITY_MEDIUM;
}

} // namespace

Options::Options()
{
    // Both sets get the uniform values first, then the table's own values go over the current set
    // alone. Until LoadDefaults has read a file, the two differ: masterVolume is 1 in m_current
    // and 0.5 in m_default, networkMTU 1400 and 1.
    Fill(m_current);
    Fill(m_default);
    for (Descriptor const& option : kDescriptors) {
        switch (option.kind) {
        case KIND_FLOAT:
            m_current.floats[option.index] = option.builtIn;
            break;
        case KIND_INT:
            m_current.ints[option.index] = static_cast<int32_t>(option.builtIn);
            break;
        case KIND_BOOL:
            m_current.bools[option.index] = option.builtIn != 0;
            break;
        case KIND_QUALITY:
            m_current.qualities[option.index] = static_cast<Quality>(option.builtIn);
            break;
        // These keep what Fill gave them: a float in the table could not hold a pair or a text.
        case KIND_INT2:
        case KIND_STRING:
        case KIND_DEVICE:
            break;
        }
    }
}

// Gives every element of a set a value by its type alone, without the table, so that no number is
// left uninitialised.
void Options::Fill(Values& values)
{
    for (float& value : values.floats)
        value = 0.5f;
    for (int32_t& value : values.ints)
        value = 1;
    for (Int2& value : values.int2s)
        value = Int2{0, 0};
    // Sets all the bools to true, including those whose table value is 0; for m_default that
    // stands until a file says otherwise.
    values.bools.set();
    for (Quality& value : values.qualities)
        value = QUALITY_MEDIUM;
    for (std::string& value : values.strings)
        value.clear();
    values.device = DEVICE_DIRECT3D;
}

void Options::LoadDefaults(char const* path)
{
    // The same file is read twice, once into each set. The results are not looked at: when the
    // file cannot be read, the values from the constructor simply stay.
    ReadFile(path, m_default);
    ReadFile(path, m_current);
    // Comes after the reads, so the language set here replaces the one the file gave.
    SetLanguageOptionsToSystemDefaults();
    // There may be no engine, or one without graphics yet; the step is then skipped.
    if (gEngine && gEngine->GetGraphicsEngine())
        gEngine->GetGraphicsEngine()->SetOptionsToDefaults(this);
}

bool Options::Load(char const* path)
{
    // Saves replace the file through a backup: one cut short between its two
    // renames leaves the settings only there. Read without bringing them
    // back, the file would seem missing and the defaults written over them.
    // A way another account's link or folder refuses is said once, by the
    // look that met it: the read would only meet it again.
    uint64_t const noticesBefore = CountFileNotices();
    // Gives up only when all of this holds: the preparation failed, the reason was a refused
    // access, and a notice about it was made during this call. Any other failure still goes on to
    // ReadFile, whose result then decides. The notice count has to be taken before the call for
    // the comparison to mean anything.
    if (path != nullptr && !PrepareAtomicRead(path) && errno == EACCES && CountFileNotices() != noticesBefore)
        return false;
    return ReadFile(path, m_current);
}

// False means that the file could not be opened and the target is unchanged. True says nothing
// about single options: a file with few or no known keys counts as read.
bool Options::ReadFile(char const* path, Values& target)
{
    ConfigFile file;
    if (path == nullptr || !file.Initialize(path))
        return false;
    Read(file, target);
    return true;
}

void Options::Read(ConfigFile& file, Values& target)
{
    // Goes by the table rather than by the file's lines, so keys the table doesn't name are
    // ignored and the order in the file doesn't matter.
    for (Descriptor const& option : kDescriptors) {
        int const i = option.index;
        switch (option.kind) {
        case KIND_FLOAT: {
            // A damaged file's "nan", "inf" or out-of-range number would reach
            // volumes and rates that are made into integers: the value stays.
            float value = target.floats[i];
            // An absent key leaves the float at the value it had before the read.
            if (!file.GetValueAsfloat(option.key, value))
                break;
            if (!std::isfinite(value)) {
                Log(LOG_WARNING, "Options: %s is not a finite number, %g is kept", option.key,
                    static_cast<double>(target.floats[i]));
                break;
            }
            target.floats[i] = HeldToRange(option.key, FloatName(i), value);
            break;
        }
        case KIND_INT: {
            // Unlike a float, an int is stored whether or not its key was found: the lookup starts
            // from 1 and its result isn't tested, so the former value is not kept.
            int value = 1;
            file.GetValueAsInt(option.key, value);
            if (i == networkMTU) {
                // This test comes first because 1 is the lookup's starting value; below the next
                // one it would turn into 68. Otherwise the value is held between 68 and 1500: 40
                // gives 68 and 9000 gives 1500.
                if (value == 1)
                    value = 1400;
                else if (value <= 68)
                    value = 68;
                else if (value >= 1500)
                    value = 1500;
            }
            target.ints[i] = value;
            break;
        }
        case KIND_INT2: {
            int x = 0;
            int y = 0;
            if (file.GetValueAsInt2(option.key, x, y)) {
                // Each side has its own minimum, so 800 x 900 becomes 1024 x 900. This applies
                // only to a pair found in the file; without one the old pair stays, even 0 x 0.
                if (i == resolution) {
                    if (x <= 1024)
                        x = 1024;
                    if (y <= 720)
                        y = 720;
                }
                target.int2s[i] = Int2{x, y};
            } else if (i == refreshRate) {
                // The rate of the current display mode; the headless window
                // system reports none.
                m_current.int2s[i] = Int2{0, 0};
                // Both sets are cleared whichever one is the target, so a Load of a file without
                // this key changes the default too.
                m_default.int2s[i] = Int2{0, 0};
            }
            break;
        }
        case KIND_BOOL: {
            bool value = false;
            if (file.GetValueAsBool(option.key, value)) {
                target.bools[i] = value;
            } else if (i == developer) {
                // An absent key has to mean off, because Save leaves the line out when the option
                // is off. Without this, a current value of true would survive the load, and
                // m_default would keep the true that Fill gave it. Both sets are written whichever
                // one is the target.
                m_current.bools[i] = false;
                m_default.bools[i] = false;
            }
            break;
        }
        case KIND_QUALITY: {
            std::string word;
            // An absent key keeps the level; a word that is there but unknown makes it medium.
            if (file.GetValueAsStr(option.key, word))
                target.qualities[i] = QualityFromWord(word);
            break;
        }
        case KIND_DEVICE:
            target.device = DEVICE_DIRECT3D;
            break;
        case KIND_STRING:
            file.GetValueAsStr(option.key, target.strings[i]);
            break;
        }
    }
}

// Writes the current set only, building the whole text in memory before the file is replaced.
// False when the path is null, a folder cannot be made or the write fails.
bool Options::Save(char const* path) const
{
    if (path == nullptr)
        return false;
    // Folders are made, and a read-only file made writable, only the way
    // the save itself may go: nothing is made in, or changed through,
    // another account's folder or link where every account may write.
    FileNoticeWatch const notices;
    if (!MakeFoldersOnTheWay(path, nullptr)) {
        // The watch was set up before the folders were tried, so it knows whether that step has
        // already told the user why. The message here is for the case where nothing was said, so
        // that a failure is logged once.
        if (notices.NoneSaid())
            Log(LOG_ERROR, "Options::Save: '%s' is not saved: %s", path, DescribeFileError(errno));
        return false;
    }
    // Its outcome is not tested: if the file can't be replaced after all, the write at the end
    // reports it.
    MakeFileWritable(path);
    std::string text;
    for (Descriptor const& option : kDescriptors) {
        int const i = option.index;
        // The developer switch appears in the file only when it is on; Read takes its absence as
        // off.
        if (option.kind == KIND_BOOL && i == developer && !m_current.bools[i])
            continue;
        char key[64];
        // Pads the key to 25 characters to line up the equals signs. A longer one is not cut, only
        // its sign moves right: showMonsterLevelOnRollover has 26. The buffer holds keys of up to
        // 60 characters, with 3 for the sign and its spaces and 1 for the end.
        std::snprintf(key, sizeof(key), "%-25s = ", option.key);
        text += key;
        switch (option.kind) {
        case KIND_FLOAT:
            text += FormatGeneral(m_current.floats[i]);
            break;
        case KIND_INT:
            text += std::to_string(m_current.ints[i]);
            break;
        case KIND_INT2:
            text += std::to_string(m_current.int2s[i].x) + " " + std::to_string(m_current.int2s[i].y);
            break;
        case KIND_BOOL:
            text += m_current.bools[i] ? "true" : "false";
            break;
        case KIND_QUALITY: {
            int const level = m_current.qualities[i];
            // A level outside the enumeration is written as medium instead of indexing past the
            // words, which agrees with how an unknown word is read.
            text += level >= QUALITY_LOW && level <= QUALITY_ULTRA ? kQualityWords[level] : "medium";
            break;
        }
        case KIND_DEVICE:
            text += "Direct3D";
            break;
        case KIND_STRING:
            text += "\"" + m_current.strings[i] + "\"";
            break;
        }
        text += "\n";
    }

    // Truncating in place would lose the user's settings to a full disk. A
    // failed save is said once, with its reason, by the write itself.
    return WriteFileAtomic(path, text.data(), text.size(), true);
}

// Works in two steps on the current set: the group's options are copied from m_default, then some
// of them get fixed values. Nothing is saved here, so the caller has to do that for the reset to
// last.
void Options::SetToDefaults(GroupName group)
{
    for (Descriptor const& option : kDescriptors) {
        if (option.group != group)
            continue;
        int const i = option.index;
        switch (option.kind) {
        case KIND_FLOAT:
            m_current.floats[i] = m_default.floats[i];
            break;
        case KIND_INT2:
            m_current.int2s[i] = m_default.int2s[i];
            break;
        case KIND_BOOL:
            m_current.bools[i] = m_default.bools[i];
            break;
        case KIND_QUALITY:
            m_current.qualities[i] = m_default.qualities[i];
            break;
        // Ints and strings are not reset by the table. Resetting the video group thus leaves
        // antiAliasing and screenMode alone, and the network group keeps its adapter and
        // networkMTU.
        case KIND_INT:
        case KIND_STRING:
        case KIND_DEVICE:
            break;
        }
    }

    // Runs after the copy, so these values win over those from the defaults file. A
    // corpsePersistence of 0.5 in m_default, for instance, still ends as 0.
    switch (group) {
    case GROUP_GAMEPLAY:
        // The language belongs to GROUP_SYSTEM in the table, yet it is the gameplay reset that
        // sets it.
        SetLanguageOptionsToSystemDefaults();
        SetFloat(corpsePersistence, 0.0f);
        SetFloat(inactiveUpdateRate, 0.0f);
        SetBool(lockMapRotation, false);
        SetBool(targetLock, false);
        SetBool(classicCasting, false);
        SetBool(autoLootRelics, false);
        SetBool(cloudSaving, true);
        SetBool(gamepadTargetLock, true);
        break;
    case GROUP_INTERFACE:
        SetBool(displayDamage, true);
        SetBool(errorMessages, true);
        SetBool(critMultipliers, false);
        SetBool(monsterBarsUndamaged, false);
        SetBool(playerLocalBar, false);
        SetBool(petBars, false);
        SetBool(sortConfirmBypass, false);
        break;
    case GROUP_VIDEO:
        // The graphics engine's video defaults join here once it exists.
        break;
    case GROUP_AUDIO:
        SetFloat(masterVolume, 1.0f);
        SetFloat(effectsVolume, 1.0f);
        SetFloat(ambientVolume, 1.0f);
        SetFloat(dialogVolume, 1.0f);
        SetFloat(voiceVolume, 1.0f);
        // Music alone is reset to less than full volume, and to less than the 1 the constructor
        // gives it.
        SetFloat(musicVolume, 0.6f);
        // Set by hand because the copy above skips ints; soundDevice and captureDevice, also ints
        // of this group, keep their values.
        SetInt(speakerType, 1);
        SetBool(errorSpeech, true);
        SetBool(voicechatEnabled, false);
        SetBool(voicechatPushToTalk, false);
        break;
    // Nothing beyond the copy, which here affects only bools such as UPnPEnable, useArchives and
    // setupComplete.
    case GROUP_NETWORK:
    case GROUP_SYSTEM:
        break;
    }
}

void Options::SetLanguageOptionsToSystemDefaults()
{
    SetString(language, "English");
}

void Options::PrintToConsole() const
{
    Log(LOG_NORMAL, "----- Option States ------");
    for (Descriptor const& option : kDescriptors) {
        int const i = option.index;
        switch (option.kind) {
        case KIND_FLOAT:
            Log(LOG_NORMAL, "%s: %.2f", option.key, static_cast<double>(m_current.floats[i]));
            break;
        case KIND_INT:
            Log(LOG_NORMAL, "%s: %i", option.key, m_current.ints[i]);
            break;
        case KIND_INT2:
            Log(LOG_NORMAL, "%s: %i, %i", option.key, m_current.int2s[i].x, m_current.int2s[i].y);
            break;
        case KIND_BOOL:
            Log(LOG_NORMAL, "%s: %s", option.key, m_current.bools[i] ? "TRUE" : "FALSE");
            break;
        case KIND_QUALITY: {
            // The range test guards the title table; a level outside it is listed with an empty
            // text, where Save would write medium.
            int const level = m_current.qualities[i];
            Log(LOG_NORMAL, "%s: %s", option.key,
                level >= QUALITY_LOW && level <= QUALITY_ULTRA ? kQualityTitles[level] : "");
            break;
        }
        case KIND_DEVICE:
        case KIND_STRING:
            break;
        }
    }
}

} // namespace GAME
