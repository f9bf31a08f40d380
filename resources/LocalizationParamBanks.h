#pragma once

#include "resources/InternalParam.h"

#include <cstdint>
#include <memory>

namespace GAME {

class LocalizationManager;

// The pools of parameter objects of one LocalizationManager: one bank of
// LocalizationManager::kMaxParams objects for each of the nine symbols. Used
// under the manager's lock only.
struct LocalizationParamBanks
{
    static constexpr int kNumSymbols = 9;
    static constexpr uint32_t kBankSize = 32;

    struct Bank
    {
        std::unique_ptr<InternalParam> params[kBankSize];
        uint32_t used = 0;

        // The next free parameter, reset; null when all are in use.
        InternalParam* NewParam();
    };

    explicit LocalizationParamBanks(LocalizationManager const& manager);

    // The bank of a token symbol ("sSaAgdtzf"); null for any other character.
    Bank* BankFor(wchar_t symbol);
    // Every bank's count back to 0.
    void Clear();

    Bank banks[kNumSymbols];
};

} // namespace GAME
