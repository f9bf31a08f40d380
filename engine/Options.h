#pragma once

#include <bitset>
#include <cstdint>
#include <string>

namespace GAME {

class ConfigFile;

// The user's settings: named values of six kinds, each with a current and a
// default value, kept in a text file of one "key = value" line per option.
// Getters and setters take the option's index within its kind. Main thread
// only; nothing is locked.
class Options
{
public:
    enum FloatName
    {
        masterVolume,
        musicVolume,
        effectsVolume,
        ambientVolume,
        dialogVolume,
        mapZoom,
        brightness,
        contrast,
        gamma,
        corpsePersistence,
        inactiveUpdateRate,
        uiScale,
        voiceVolume,
        kNumFloats
    };

    enum IntName
    {
        networkMTU,
        antiAliasing,
        anisotropicFiltering,
        maxResourceThreads,
        blood,
        screenMode,
        reportStats,
        device,
        colorblind,
        speakerType,
        soundDevice,
        captureDevice,
        kNumInts
    };

    enum Int2Name
    {
        resolution,
        windowPosition,
        refreshRate,
        kNumInt2s
    };

    enum BoolName
    {
        quickBuy,
        autoItemTooltips,
        displayDamage,
        critMultipliers,
        extraRollovers,
        showMonsterLevelOnRollover,
        syncToRefresh,
        tripleBuffer,
        cameraShake,
        detailObjects,
        advancedEffects,
        forceSingleProcessorMode,
        developer,
        rockOn,
        skipCompatibilityChecks,
        useArchives,
        shadows,
        lockItemPickup,
        importedCharacters,
        depthOfField,
        softParticles,
        weatherEnabled,
        targetOutline,
        lockMapRotation,
        gore,
        questwidgetopen,
        tutorialTips,
        targetLock,
        UPnPEnable,
        cloudSaving,
        ambientocclusion,
        alphatocoverage,
        gamepadSupport,
        breakingMoveTo,
        classicCasting,
        setupComplete,
        errorSpeech,
        errorMessages,
        gamepadTargetLock,
        autoLootRelics,
        playerBars,
        playerHealth,
        monsterBars,
        monsterHealth,
        monsterIcons,
        monsterBarsUndamaged,
        playerLocalBar,
        petBars,
        sortConfirmBypass,
        micLoopback,
        voicechatEnabled,
        voicechatPushToTalk,
        deferredrendering,
        fxaa,
        kNumBools
    };

    enum QualityName
    {
        textureQuality,
        shadowQuality,
        detailLevel,
        reflectionQuality,
        weatherQuality,
        fxQuality,
        lightingQuality,
        kNumQualities
    };

    enum StringName
    {
        language,
        datapath,
        networkAdapter,
        kNumStrings
    };

    enum Quality : int32_t
    {
        QUALITY_LOW = 0,
        QUALITY_MEDIUM = 1,
        QUALITY_HIGH = 2,
        QUALITY_VERY_HIGH = 3,
        QUALITY_ULTRA = 4,
    };

    enum GroupName
    {
        GROUP_GAMEPLAY = 0,
        GROUP_INTERFACE = 1,
        GROUP_VIDEO = 4,
        GROUP_AUDIO = 5,
        GROUP_NETWORK = 6,
        GROUP_SYSTEM = 7,
    };

    enum Device : int32_t
    {
        DEVICE_DIRECT3D = 0,
    };

    struct Int2
    {
        int32_t x;
        int32_t y;
    };

    Options();

    // Reads `path` into the defaults and then into the current values.
    void LoadDefaults(char const* path);
    // Reads `path` into the current values; false when it cannot be read,
    // leaving every value as it was. A file that a save left only in its
    // backup is brought back first. The volumes and the interface scale,
    // which the engine converts within 0 to 1, are held to that range; the
    // other floats (the gamma places among them) read as written.
    bool Load(char const* path);
    // Writes every option, replacing the file whole: a save that fails (a full
    // disk) leaves the previous file and logs why. False on failure.
    bool Save(char const* path) const;

    // No range check: the index must be one of the kind's enumerators.
    bool GetBool(BoolName name) const { return m_current.bools[name]; }
    void SetBool(BoolName name, bool value) { m_current.bools[name] = value; }
    int32_t GetInt(IntName name) const { return m_current.ints[name]; }
    void SetInt(IntName name, int32_t value) { m_current.ints[name] = value; }
    float GetFloat(FloatName name) const { return m_current.floats[name]; }
    void SetFloat(FloatName name, float value) { m_current.floats[name] = value; }
    Int2 GetInt2(Int2Name name) const { return m_current.int2s[name]; }
    void SetInt2(Int2Name name, Int2 value) { m_current.int2s[name] = value; }
    Quality GetQuality(QualityName name) const { return m_current.qualities[name]; }
    void SetQuality(QualityName name, Quality value) { m_current.qualities[name] = value; }
    std::string GetString(StringName name) const { return m_current.strings[name]; }
    void SetString(StringName name, std::string const& value) { m_current.strings[name] = value; }
    Device GetDevice() const { return m_current.device; }
    void SetDevice(Device value) { m_current.device = value; }

    // Restores the defaults of one group, then the group's fixed values.
    void SetToDefaults(GroupName group);
    void SetLanguageOptionsToSystemDefaults();
    // Logs every value but the strings and the device.
    void PrintToConsole() const;

private:
    struct Values
    {
        float floats[kNumFloats];
        int32_t ints[kNumInts];
        Int2 int2s[kNumInt2s];
        std::bitset<kNumBools> bools;
        Quality qualities[kNumQualities];
        std::string strings[kNumStrings];
        Device device;
    };

    static void Fill(Values& values);
    // Reads the parsed file into `target`; a few missing keys also reset the
    // other set of values.
    void Read(ConfigFile& file, Values& target);
    bool ReadFile(char const* path, Values& target);

    Values m_current;
    Values m_default;
};

} // namespace GAME
