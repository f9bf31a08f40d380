#include "tests/support/DecimalCommaLocale.h"

#include "tests/support/TempDir.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace GAME::Test {
namespace {

char const kLocale[] = "de_DE.UTF-8";

// The folder the locale was compiled into, kept until the process ends; empty
// when the compiler is missing or fails.
std::string const& CompiledLocaleFolder()
{
    static std::unique_ptr<TempDir> const folder = [] {
        auto made = std::make_unique<TempDir>();
        std::string const command = "localedef -i de_DE -f UTF-8 '" + made->File(kLocale) + "' >/dev/null 2>&1";
        if (made->Path().empty() || std::system(command.c_str()) != 0)
            made.reset();
        return made;
    }();
    static std::string const path = folder ? folder->Path().string() : std::string();
    return path;
}

bool SwitchTo(char const* name)
{
    return std::setlocale(LC_ALL, name) != nullptr;
}

} // namespace

DecimalCommaLocale::DecimalCommaLocale()
{
    char const* const current = std::setlocale(LC_ALL, nullptr);
    m_previous = current ? current : "C";
    if (SwitchTo(kLocale))
        return;
    std::string const& folder = CompiledLocaleFolder();
    if (folder.empty())
        return;
    // The C library reads LOCPATH when it loads a locale, not afterwards.
    setenv("LOCPATH", folder.c_str(), 1);
    SwitchTo(kLocale);
    unsetenv("LOCPATH");
}

DecimalCommaLocale::~DecimalCommaLocale()
{
    std::setlocale(LC_ALL, m_previous.c_str());
}

bool DecimalCommaLocale::Active() const
{
    char text[8] = {};
    std::snprintf(text, sizeof(text), "%.1f", 2.5);
    return std::string(text) == "2,5";
}

} // namespace GAME::Test
