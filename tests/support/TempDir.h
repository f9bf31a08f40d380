#pragma once

#include <filesystem>
#include <string>
#include <system_error>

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

// For the object's life, the folders TempDir makes go below `folder`: a
// death test's child runs the test again, makes a folder of its own and may
// end without removing it; below the parent's folder it goes with that one.
class TempDirsWithin
{
public:
    explicit TempDirsWithin(std::filesystem::path const& folder);
    ~TempDirsWithin();
    TempDirsWithin(TempDirsWithin const&) = delete;
    TempDirsWithin& operator=(TempDirsWithin const&) = delete;

private:
    bool m_had = false;
    std::string m_before;
};

// Puts the process in a folder for the object's life and back after it, on
// every way out of a test.
class WorkingFolder
{
public:
    explicit WorkingFolder(std::filesystem::path const& folder) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder()
    {
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }
    WorkingFolder(WorkingFolder const&) = delete;
    WorkingFolder& operator=(WorkingFolder const&) = delete;

private:
    std::filesystem::path m_previous;
};

} // namespace GAME::Test
