#pragma once

#include <string>

namespace GAME::Test {

// Switches the whole process (LC_ALL) to a locale that writes numbers with a
// decimal comma, for the object's lifetime, so that a test can show that the
// engine's numbers stay in the "C" locale. When no such locale is installed
// one is compiled once per process (localedef, from the system's locale
// sources) into a temporary folder. Main thread; other threads must not be
// formatting numbers meanwhile.
class DecimalCommaLocale
{
public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(DecimalCommaLocale const&) = delete;
    DecimalCommaLocale& operator=(DecimalCommaLocale const&) = delete;

    // True when the process now formats 2.5 as "2,5".
    bool Active() const;

private:
    std::string m_previous;
};

} // namespace GAME::Test
