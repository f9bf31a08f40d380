#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace GAME {

class LocalizationManager;

// One parameter token of a localised text ("%s0", "%_1a2", "%+.2f1", ...):
// where it stands in the text, its index and, once set, its value. The
// LocalizationManager keeps a pool of each kind and uses them only under its
// lock; nothing else calls them.
class InternalParam
{
public:
    // Grammatical gender, written into texts as a bracketed tag such as "[fs]".
    enum Gender
    {
        GENDER_NONE = -1,
        GENDER_MS = 0,
        GENDER_MP = 1,
        GENDER_FS = 2,
        GENDER_FP = 3,
        GENDER_NS = 4,
        GENDER_NP = 5,
    };
    // The flags of LocalizationManager::BuildFinalString.
    enum BuildFlags
    {
        BUILD_CAPITALIZE = 1,
        BUILD_ORDER = 2,
    };
    static constexpr uint32_t kNoPosition = 0xFFFFFFFF;

    InternalParam() = default;
    virtual ~InternalParam() = default;
    InternalParam(InternalParam const&) = default;
    InternalParam& operator=(InternalParam const&) = default;

    // Positions, index, order and auto spacing back to 0, then Reset.
    void Init();

    // Reads the token from `position`, the character after its '%'; true
    // when it ends with this kind's symbol, and the end then lies after it.
    virtual bool ParseToken(std::wstring_view text, uint32_t position) = 0;
    // Appends the value as it goes into the text; `flags` are BuildFlags.
    virtual void AppendFormat(int flags, std::wstring& out) const = 0;
    std::wstring Format(int flags) const;
    virtual void Set(int value);
    virtual void Set(float value);
    virtual bool Set(std::wstring const& value);
    virtual float GetFloat() const { return 0.0f; }
    // 0 s, 1 S, 2 a, 3 A, 4 g, 5 d, 6 t, 7 z, 8 f.
    virtual int GetType() const = 0;
    virtual Gender GetGender() const { return GENDER_NONE; }
    virtual void Reset() = 0;

    bool GetAutoSpacing() const { return m_autoSpacing; }
    int32_t GetOrder() const { return m_order; }
    uint32_t GetStartPos() const { return m_startPos; }
    void SetStartPos(uint32_t position) { m_startPos = position; }
    uint32_t GetEndPos() const { return m_endPos; }
    void SetEndPos(uint32_t position) { m_endPos = position; }
    uint32_t GetIndex() const { return m_index; }
    void SetIndex(uint32_t index) { m_index = index; }

    // The gender tag at the start of `text`: GENDER_NONE unless it starts
    // with '[' and one of the six codes; `end` is set after the first ']'
    // (0 when there is none).
    static Gender StringToGender(std::wstring_view text, size_t& end);

protected:
    // Passes an optional '_' (auto spacing) at `position`.
    uint32_t ParseAutoSpacing(std::wstring_view text, uint32_t position);
    // True when `symbol` stands at `position`; the end then lies after it.
    bool EndWithSymbol(std::wstring_view text, uint32_t position, wchar_t symbol);

    bool m_autoSpacing = false;
    int32_t m_order = 0;
    uint32_t m_startPos = kNoPosition;
    uint32_t m_endPos = kNoPosition;
    uint32_t m_index = kNoPosition;
};

// "%s": the text of a tag, with an optional "|" order digit and gender tag
// taken off its front.
class StringParam : public InternalParam
{
public:
    bool ParseToken(std::wstring_view text, uint32_t position) override;
    void AppendFormat(int flags, std::wstring& out) const override;
    bool Set(std::wstring const& value) override;
    int GetType() const override { return 0; }
    Gender GetGender() const override { return m_gender; }
    void Reset() override;
    virtual wchar_t GetSymbol() const { return L's'; }

protected:
    std::wstring m_value;
    Gender m_gender = GENDER_NONE;
};

// "%S": as "%s", its first character upper-cased.
class CapitalStringParam : public StringParam
{
public:
    explicit CapitalStringParam(LocalizationManager const& manager) : m_manager(manager) {}
    void AppendFormat(int flags, std::wstring& out) const override;
    int GetType() const override { return 1; }
    wchar_t GetSymbol() const override { return L'S'; }

private:
    LocalizationManager const& m_manager;
};

// "%a": the alternative of a gendered choice ("[ms]le [fs]la") that the
// gender of another parameter picks.
class ChoiceParam : public InternalParam
{
public:
    explicit ChoiceParam(LocalizationManager const& manager) : m_manager(manager) {}
    bool ParseToken(std::wstring_view text, uint32_t position) override;
    void AppendFormat(int flags, std::wstring& out) const override;
    // True when the value gave an order number other than 0.
    bool Set(std::wstring const& value) override;
    int GetType() const override { return 2; }
    void Reset() override;
    virtual wchar_t GetSymbol() const { return L'a'; }
    uint32_t GetDependency() const { return m_dependency; }

protected:
    // The chosen text, lower-cased when the build capitalises.
    std::wstring Choose(int flags) const;

    LocalizationManager const& m_manager;
    std::wstring m_value;
    uint32_t m_dependency = 0;
    bool m_keepCase = false;
};

// "%A": as "%a", its first character upper-cased.
class CapitalChoiceParam : public ChoiceParam
{
public:
    using ChoiceParam::ChoiceParam;
    void AppendFormat(int flags, std::wstring& out) const override;
    int GetType() const override { return 3; }
    wchar_t GetSymbol() const override { return L'A'; }
};

// "%g": a number with a fixed count of decimals (3 unless given).
class FloatParam : public InternalParam
{
public:
    bool ParseToken(std::wstring_view text, uint32_t position) override;
    void AppendFormat(int flags, std::wstring& out) const override;
    void Set(float value) override;
    int GetType() const override { return 4; }
    void Reset() override;

    // Precisions above this are cut to it: the text comes from outside data.
    static constexpr int kMaxPrecision = 64;

protected:
    virtual wchar_t Symbol() const { return L'g'; }

    float m_value = 0.0f;
    int m_precision = 3;
    bool m_plus = false;
    bool m_hasValue = false;
};

// "%f": as "%g", with a trailing ".0" dropped.
class TrimmedFloatParam : public FloatParam
{
public:
    void AppendFormat(int flags, std::wstring& out) const override;
    int GetType() const override { return 8; }

protected:
    wchar_t Symbol() const override { return L'f'; }
};

// "%d": an integer.
class IntParam : public InternalParam
{
public:
    bool ParseToken(std::wstring_view text, uint32_t position) override;
    void AppendFormat(int flags, std::wstring& out) const override;
    void Set(int value) override;
    float GetFloat() const override { return static_cast<float>(m_value); }
    int GetType() const override { return 5; }
    void Reset() override;

private:
    int m_value = 0;
    bool m_plus = false;
    bool m_hasValue = false;
};

// "%t": a wide text given by the caller, with its gender tag taken off; no
// auto spacing and no order prefix.
class TextParam : public StringParam
{
public:
    bool ParseToken(std::wstring_view text, uint32_t position) override;
    bool Set(std::wstring const& value) override;
    float GetFloat() const override;
    int GetType() const override { return 6; }
    wchar_t GetSymbol() const override { return L't'; }
};

// "%z": the word for seconds, singular when the parameter before it in the
// text is 1; it takes no argument.
class SecondsParam : public InternalParam
{
public:
    explicit SecondsParam(LocalizationManager const& manager) : m_manager(manager) {}
    bool ParseToken(std::wstring_view text, uint32_t position) override;
    void AppendFormat(int flags, std::wstring& out) const override;
    int GetType() const override { return 7; }
    void Reset() override { m_previous = nullptr; }
    // The parameter before this one in the text; null when it is the first.
    void SetPrevious(InternalParam const* previous) { m_previous = previous; }

private:
    LocalizationManager const& m_manager;
    InternalParam const* m_previous = nullptr;
};

} // namespace GAME
