// Parameter substitution of the localisation manager: finding the tokens of
// a text, giving them their arguments and building the final text.

#include "core/Log.h"
#include "resources/InternalParam.h"
#include "resources/LocalizationManager.h"
#include "resources/LocalizationParamBanks.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace GAME {
namespace {

// The position of a symbol here is its bank number: the constructor fills the banks in this order,
// and BankFor builds its lookup from the same array.
constexpr wchar_t kSymbols[LocalizationParamBanks::kNumSymbols] = {L's', L'S', L'a', L'A', L'g',
                                                                   L'd', L't', L'z', L'f'};

// The result of the calling thread's last build: one thread's build never
// overwrites the text another thread is copying. Initial-exec: the library
// is loaded with the program, and the buffer is reached on every build.
__attribute__((tls_model("initial-exec"))) thread_local std::wstring t_resultText;

// The next '%' from `from`; texts are short, so a plain walk beats a search
// call per token.
size_t FindPercent(std::wstring_view text, size_t from)
{
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] == L'%')
            return i;
    }
    return std::wstring_view::npos;
}

// The characters that may stand between '%' and the symbol. In "%+.1f" the '+', '.' and '1' are
// passed over, and 'f' picks the bank.
bool IsTokenPrefix(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || c == L'+' || c == L'.' || c == L'_';
}

std::unique_ptr<InternalParam> MakeParam(wchar_t symbol, LocalizationManager const& manager)
{
    switch (symbol) {
    case L's':
        return std::make_unique<StringParam>();
    case L'S':
        return std::make_unique<CapitalStringParam>(manager);
    case L'a':
        return std::make_unique<ChoiceParam>(manager);
    case L'A':
        return std::make_unique<CapitalChoiceParam>(manager);
    case L'g':
        return std::make_unique<FloatParam>();
    case L'd':
        return std::make_unique<IntParam>();
    case L't':
        return std::make_unique<TextParam>();
    case L'z':
        return std::make_unique<SecondsParam>(manager);
    default:
        return std::make_unique<TrimmedFloatParam>();
    }
}

// Walks one row of tagged alternatives from `i` up to a ']' that is not part
// of a tag (or the end), appending the text of the wanted gender's ones.
// Returns where it stopped.
size_t CopyAlternatives(std::wstring const& text, size_t i, InternalParam::Gender wanted, bool stopAtClose,
                        std::wstring& out)
{
    // Runs to the next bracket of either kind, so an alternative's text ends at the following tag
    // or at the closing ']'.
    auto const passToBracket = [&](size_t from, bool copy) {
        while (from < text.size() && text[from] != L'[' && text[from] != L']') {
            if (copy)
                out.push_back(text[from]);
            ++from;
        }
        return from;
    };
    while (i < text.size()) {
        if (text[i] == L']') {
            if (stopAtClose)
                return i;
            // A stray ']' in a row of alternatives is passed over.
            i = passToBracket(i + 1, false);
            continue;
        }
        if (text[i] != L'[') {
            i = passToBracket(i, false);
            continue;
        }
        size_t end = 0;
        InternalParam::Gender const gender = InternalParam::StringToGender(std::wstring_view(text).substr(i), end);
        if (end == 0) {
            // A '[' that closes nowhere: the rest holds no alternative.
            return text.size();
        }
        // The text behind a tag belongs to that tag alone; with another gender it is passed over
        // by the same walk.
        i = passToBracket(i + end, gender == wanted);
    }
    return i;
}

} // namespace

// Banks

InternalParam* LocalizationParamBanks::Bank::NewParam()
{
    // The objects are made once and handed out again after each Clear, so Init must remove what
    // the last text left in them.
    if (used >= kBankSize)
        return nullptr;
    InternalParam* param = params[used++].get();
    param->Init();
    return param;
}

LocalizationParamBanks::LocalizationParamBanks(LocalizationManager const& manager)
{
    for (int symbol = 0; symbol < kNumSymbols; ++symbol) {
        for (auto& param : banks[symbol].params)
            param = MakeParam(kSymbols[symbol], manager);
    }
}

LocalizationParamBanks::Bank* LocalizationParamBanks::BankFor(wchar_t symbol)
{
    // Bank numbers by character, for the one lookup every '%' makes.
    static constexpr auto kBankOf = [] {
        // Entries of -1 mark characters that are no symbol; the range test below must come before
        // the table is indexed.
        std::array<int8_t, 128> banks{};
        banks.fill(-1);
        for (int i = 0; i < kNumSymbols; ++i)
            banks[static_cast<size_t>(kSymbols[i])] = static_cast<int8_t>(i);
        return banks;
    }();
    if (symbol < 0 || symbol >= static_cast<wchar_t>(kBankOf.size()) || kBankOf[static_cast<size_t>(symbol)] < 0)
        return nullptr;
    return &banks[kBankOf[static_cast<size_t>(symbol)]];
}

void LocalizationParamBanks::Clear()
{
    for (Bank& bank : banks)
        bank.used = 0;
}

// Tokens

int LocalizationManager::FindParamTypes(std::wstring const& text)
{
    CriticalSectionLock hold(criticalSection);
    return ListParams(text);
}

// Call with the lock held. Lists the tokens in text order in m_params and returns the highest
// index, or -1 without tokens. Positions count from the start of `text`, so Build must get the
// same text.
int LocalizationManager::ListParams(std::wstring_view text)
{
    // The pooled objects are about to be reused, so pointers from the previous text are dropped
    // along with the counts.
    m_banks->Clear();
    std::fill(std::begin(m_paramsByIndex), std::end(m_paramsByIndex), nullptr);
    m_numParams = 0;
    int highest = -1;
    bool overflow = false;
    for (size_t i = FindPercent(text, 0); i != std::wstring_view::npos && i + 1 < text.size();
         i = FindPercent(text, i)) {
        size_t symbolAt = i + 1;
        while (symbolAt < text.size() && IsTokenPrefix(text[symbolAt]))
            ++symbolAt;
        LocalizationParamBanks::Bank* bank = symbolAt < text.size() ? m_banks->BankFor(text[symbolAt]) : nullptr;
        if (bank == nullptr) {
            // Steps over the '%' alone, so another '%' right behind it is still tried as the start
            // of a token.
            ++i;
            continue;
        }
        // The list is checked first: with it full, no object is taken from the bank.
        InternalParam* param = m_numParams < kMaxParams ? bank->NewParam() : nullptr;
        if (param == nullptr) {
            overflow = true;
            break;
        }
        param->SetStartPos(static_cast<uint32_t>(i));
        if (!param->ParseToken(text, static_cast<uint32_t>(i + 1))) {
            Log(LOG_ERROR, "LocalizationManager::FindParamTypes encountered a bad token.");
            // Gives the object back. The scan ends here, and the tokens found before this one stay
            // listed.
            --bank->used;
            break;
        }
        size_t end = param->GetEndPos();
        uint32_t index = 0;
        while (end < text.size() && text[end] >= L'0' && text[end] <= L'9') {
            // Digits behind the token are its index: "%d12" goes 1, then 12, and "%d" alone has
            // index 0. Clamping at every digit keeps a long row of digits from wrapping round to a
            // small index.
            index = std::min<uint32_t>(index * 10 + static_cast<uint32_t>(text[end] - L'0'), kMaxParams);
            ++end;
        }
        if (index >= kMaxParams) {
            // No argument list reaches that far: the token stays as text.
            overflow = true;
            --bank->used;
            i = end;
            continue;
        }
        param->SetIndex(index);
        param->SetEndPos(static_cast<uint32_t>(end));
        // The previous token is the one before it in the text, whatever its index; a seconds token
        // at the front gets null.
        if (text[symbolAt] == L'z')
            static_cast<SecondsParam*>(param)->SetPrevious(m_numParams > 0 ? m_params[m_numParams - 1] : nullptr);
        m_params[m_numParams++] = param;
        highest = std::max(highest, static_cast<int>(index));
        i = end;
    }
    if (overflow)
        Log(LOG_ERROR, "LocalizationManager::FindParamTypes kept only %u parameter tokens of indices below %u.",
            kMaxParams, kMaxParams);
    return highest;
}

// Null also for an index whose first token is of a type LocalizeList does not record. ListParams
// empties the table for each new text.
InternalParam const* LocalizationManager::GetInternalParam(uint32_t index) const
{
    return index < kMaxParams ? m_paramsByIndex[index] : nullptr;
}

// The result is either the stored text or m_argumentText, which a later call may overwrite, so use
// it before asking for the next one.
std::wstring const& LocalizationManager::ArgumentText(char const* tag)
{
    if (tag == nullptr || tag[0] == '\0') {
        m_argumentText.clear();
        return m_argumentText;
    }
    if (std::wstring const* found = FindText(tag))
        return *found;
    // A buffer apart from m_workText, which the text being localised may still be viewing.
    GetTextInto(tag, m_argumentText);
    return m_argumentText;
}

// Nothing is converted between kinds: an integer given to a float token is ignored, and the token
// keeps the value it had. True asks the caller for an ordered build.
bool LocalizationManager::SetParamArgument(InternalParam& param, int type, LocalizeArg const& arg)
{
    LocalizeArg::Kind const kind = arg.GetKind();
    switch (type) {
    case 0:
    case 1:
        // These string types are set even without a tag argument, to an empty text.
        param.Set(ArgumentText(kind == LocalizeArg::KIND_TAG ? arg.GetTag() : nullptr));
        return false;
    case 2:
    case 3:
        return kind == LocalizeArg::KIND_TAG && arg.GetTag()[0] != '\0' && param.Set(ArgumentText(arg.GetTag()));
    case 4:
    case 8:
        if (kind == LocalizeArg::KIND_DOUBLE)
            param.Set(static_cast<float>(arg.GetDouble()));
        return false;
    case 5:
        if (kind == LocalizeArg::KIND_INT)
            param.Set(arg.GetInt());
        return false;
    case 6:
        if (kind == LocalizeArg::KIND_TEXT)
            param.Set(std::wstring(arg.GetText()));
        return false;
    default:
        return false;
    }
}

// Arguments are dealt out by rising index, not by place in the text: in "%s1 %d0" the number takes
// args[0] and the string args[1]. The returned pointer lasts until the calling thread's next
// build.
wchar_t const* LocalizationManager::LocalizeList(char const* tag, LocalizeArgList args)
{
    CriticalSectionLock hold(criticalSection);
    int flags = 0;
    // The view points into a stored text or m_workText, so the lock must be held until Build has
    // copied from it.
    std::wstring_view const text = BuildText(tag, flags);
    int const highest = ListParams(text);
    size_t next = 0;
    LocalizeArg const missing{};
    for (int index = 0; index <= highest; ++index) {
        InternalParam* first = nullptr;
        LocalizeArg const* arg = &missing;
        // m_params is in text order, so `first` is the earliest token of the index, and its type
        // decides whether an argument is used up.
        for (uint32_t k = 0; k < m_numParams; ++k) {
            InternalParam* param = m_params[k];
            if (param->GetIndex() != static_cast<uint32_t>(index))
                continue;
            int const type = param->GetType();
            if (first == nullptr) {
                first = param;
                // The seconds word takes no argument.
                if (type != 7) {
                    // With too few arguments the tokens get `missing`.
                    if (next < args.size())
                        arg = &args[next];
                    ++next;
                }
                if (type == 0 || type == 1 || type == 6 || type == 7)
                    m_paramsByIndex[index] = param;
            }
            // Every token of the index shows the same argument.
            if (SetParamArgument(*param, type, *arg))
                flags |= InternalParam::BUILD_ORDER;
        }
        // An index no token uses still takes up its argument: with tokens 0 and 2, index 2 gets
        // args[2].
        if (first == nullptr)
            ++next;
    }
    return Build(text, flags);
}

// The leading '$' is cut before tokens are listed, so their positions and Build's text both start
// behind it. `flags` is only added to.
std::wstring_view LocalizationManager::BuildText(char const* tag, int& flags)
{
    std::wstring_view text;
    if (std::wstring const* found = tag ? FindText(tag) : nullptr) {
        text = *found;
    } else {
        GetTextInto(tag, m_workText);
        text = m_workText;
    }
    if (!text.empty() && text[0] == L'$') {
        text.remove_prefix(1);
        flags |= InternalParam::BUILD_CAPITALIZE;
    }
    return text;
}

wchar_t const* LocalizationManager::LocalizeWithoutParams(char const* tag)
{
    CriticalSectionLock hold(criticalSection);
    int flags = 0;
    std::wstring_view const text = BuildText(tag, flags);
    m_banks->Clear();
    // With no tokens listed, Build copies "%s0" and the like as plain text instead of filling in
    // values from an earlier call.
    m_numParams = 0;
    return Build(text, flags);
}

// Uses the tokens of the latest listing, so `text` must be the one given to FindParamTypes; the
// first argument is ignored.
wchar_t const* LocalizationManager::BuildFinalString(int, std::wstring const& text, int flags)
{
    CriticalSectionLock hold(criticalSection);
    return Build(text, flags);
}

// Copies the text between the tokens and puts a value at each place. Call with the lock held.
wchar_t const* LocalizationManager::Build(std::wstring_view text, int flags)
{
    std::wstring& out = t_resultText;
    out.clear();
    // Places stay in text order while the values may be reordered: with orders 2 and 1, the first
    // place shows the second token's value. The stable sort keeps text order among equals.
    InternalParam* values[kMaxParams];
    std::copy(m_params, m_params + m_numParams, values);
    if (flags & InternalParam::BUILD_ORDER) {
        std::stable_sort(values, values + m_numParams,
                         [](InternalParam const* a, InternalParam const* b) { return a->GetOrder() < b->GetOrder(); });
    }
    size_t previousEnd = 0;
    for (uint32_t k = 0; k < m_numParams; ++k) {
        InternalParam const& place = *m_params[k];
        // Positions are clamped because BuildFinalString takes its text from the caller, and
        // append throws on a start past the end.
        size_t const start = std::min<size_t>(place.GetStartPos(), text.size());
        if (start >= previousEnd)
            out.append(text, previousEnd, start - previousEnd);
        size_t const before = out.size();
        values[k]->AppendFormat(flags, out);
        // Spacing belongs to the place, not to the value shown there. No space is added at the
        // very start or for a value that wrote nothing.
        if (place.GetAutoSpacing() && before > 0 && out.size() > before)
            out.insert(before, 1, L' ');
        previousEnd = std::max(previousEnd, std::min<size_t>(place.GetEndPos(), text.size()));
    }
    if (previousEnd < text.size())
        out.append(text, previousEnd);

    // Finds the first "()", as left by an empty value between brackets; in "(5) ()" the first '('
    // is passed over.
    size_t brackets = out.find(L'(');
    while (brackets != std::wstring::npos && (brackets + 1 >= out.size() || out[brackets + 1] != L')'))
        brackets = out.find(L'(', brackets + 1);
    if (brackets != std::wstring::npos) {
        out.erase(brackets, 2);
        auto const doubled = [](wchar_t a, wchar_t b) { return a == L' ' && b == L' '; };
        // Removing the pair can leave two spaces side by side: "Sword () of" ends as "Sword of".
        // Runs of spaces shrink in the whole text, but only when a pair was removed.
        out.erase(std::unique(out.begin(), out.end(), doubled), out.end());
    }
    // Done last, so the letter raised is the first of the finished text, even when it came from a
    // value.
    if ((flags & InternalParam::BUILD_CAPITALIZE) && !out.empty())
        out[0] = GetLocale().ToUpper(out[0]);
    return out.c_str();
}

// With `alternativesOnly` the whole text is one row of tagged alternatives; otherwise such rows
// stand in bracketed groups amid text that is copied as it is. When nothing comes out, the
// original text is returned.
std::wstring LocalizationManager::GenderizeText(bool male, std::wstring const& text, bool alternativesOnly)
{
    InternalParam::Gender const wanted = male ? InternalParam::GENDER_MS : InternalParam::GENDER_FS;
    std::wstring out;
    if (alternativesOnly) {
        CopyAlternatives(text, 0, wanted, false, out);
    } else {
        size_t i = 0;
        while (i < text.size()) {
            if (text[i] != L'[') {
                out.push_back(text[i++]);
                continue;
            }
            // A group: its alternatives up to its own ']', which goes too.
            i = CopyAlternatives(text, i + 1, wanted, true, out) + 1;
        }
    }
    return out.empty() ? text : out;
}

// Drops '^' together with the character after it, and braces alone: "^rRed {x}" gives "Red x".
// Appends to `out` without clearing it.
void LocalizationManager::LocalizerFormatStrip(std::wstring const& text, std::wstring& out)
{
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t const c = text[i];
        if (c == L'^')
            ++i;
        else if (c != L'{' && c != L'}')
            out.push_back(c);
    }
}

} // namespace GAME
