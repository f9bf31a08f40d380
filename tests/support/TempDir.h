#pragma once

#include <filesystem>
#include <string>

namespace GAME::Test {

// A fresh folder for one test's files, removed with everything in it when the
// object goes away.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& Path() const { return m_path; }
    // The path of `relative` inside the folder, as a string.
    std::string File(std::string const& relative) const { return (m_path / relative).string(); }

private:
    std::filesystem::path m_path;
};

} // namespace GAME::Test
