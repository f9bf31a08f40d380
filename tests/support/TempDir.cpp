/*
 * Makes a uniquely named folder below the system's temporary directory, or below ENGINE_TEST_TMP
 * when that is set, and lets TempDirsWithin change the variable for a while.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <system_error>

namespace GAME::Test {

TempDir::TempDir()
{
    std::filesystem::path base = std::filesystem::temp_directory_path();
    if (char const* root = std::getenv("ENGINE_TEST_TMP")) {
        base = root;
        std::filesystem::create_directories(base);
    }
    // mkdtemp replaces the X's in place, so it needs a writable string. If it fails, the path
    // stays empty and the destructor removes nothing.
    std::string pattern = (base / "engine-test-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data()))
        m_path = made;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

TempDirsWithin::TempDirsWithin(std::filesystem::path const& folder)
{
    if (char const* before = std::getenv("ENGINE_TEST_TMP")) {
        // Remembered apart from the value, so that a variable set to an empty string is not unset
        // afterwards.
        m_had = true;
        m_before = before;
    }
    setenv("ENGINE_TEST_TMP", folder.c_str(), 1);
}

TempDirsWithin::~TempDirsWithin()
{
    if (m_had)
        setenv("ENGINE_TEST_TMP", m_before.c_str(), 1);
    else
        unsetenv("ENGINE_TEST_TMP");
}

} // namespace GAME::Test
