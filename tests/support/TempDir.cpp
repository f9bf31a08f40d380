#include "tests/support/TempDir.h"

#include <cstdlib>
#include <system_error>

namespace GAME::Test {

TempDir::TempDir()
{
    std::filesystem::path base = std::filesystem::temp_directory_path();
    if (char const* root = std::getenv("ENGINE_TEST_TMP"))
    {
        base = root;
        std::filesystem::create_directories(base);
    }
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

} // namespace GAME::Test
