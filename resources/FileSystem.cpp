/*
 * Routes each file request to the sources held in the partitions. A lookup hands AskSources a
 * lambda, which is tried source by source until it returns true, so the first taker wins; a lambda
 * that returns false throughout visits them all, which is how the lists are gathered. An open file
 * or stream knows its own source, so closing goes straight there without a search. The partitions
 * own the sources, and raw source pointers given out are only borrowed.
 */
#include "resources/FileSystem.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/PathUtils.h"
#include "platform/FileReplacement.h"
#include "platform/FolderListing.h"
#include "resources/FileSourceArchive.h"
#include "resources/FileSourceDirectory.h"
#include "resources/FileStream.h"
#include "resources/FileTime.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>

namespace GAME {
namespace {

std::string Normalized(char const* path)
{
    std::string text(path);
    NormalizeFileName(text);
    return text;
}

bool IsValidPartition(int partition)
{
    return partition >= 0 && partition < FileSystem::kNumPartitions;
}

void SortUnique(std::vector<std::string>& files)
{
    // std::unique drops only neighbouring repeats, so the sort has to come first.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
}

// Compacts in place: of a, b, a, c the second a is skipped, c moves to index 2, and the list is
// cut to 3.
void UniqueKeepingFirst(std::vector<std::string>& files)
{
    std::unordered_set<std::string> seen;
    size_t kept = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        // The set takes its own copy, so the string can still be moved down afterwards.
        if (!seen.insert(files[i]).second)
            continue;
        // Until a repeat has been dropped the two indexes are equal, and moving a string onto
        // itself could lose its text.
        if (kept != i)
            files[kept] = std::move(files[i]);
        ++kept;
    }
    files.resize(kept);
}

} // namespace

FileSystem::FileSystem() = default;

FileSystem::~FileSystem() = default;

// True means some source's `ask` returned true. Results travel through variables the lambda
// captures, so each caller sets them to a "not found" value first.
template <class Ask> bool FileSystem::AskSources(Ask const& ask) const
{
    for (auto const& partition : m_partitions) {
        for (auto const& source : partition) {
            if (ask(*source))
                return true;
        }
    }
    return false;
}

bool FileSystem::IsFileWriteable(char const* path)
{
    if (!path)
        return false;
    std::string const normalised = Normalized(path);
    return AskSources([&](FileSource& source) { return source.IsFileWriteable(normalised); });
}

File* FileSystem::OpenFile(char const* path, FileMode mode)
{
    return OpenFileWithCheck(path, nullptr, mode);
}

File* FileSystem::OpenFileWithCheck(char const* path, char const* check, FileMode mode)
{
    if (!path)
        return nullptr;
    std::string const normalised = Normalized(path);
    File* file = nullptr;
    // The first source that has the file but refuses it says why; a source
    // that does not have it says nothing.
    int reason = ENOENT;
    AskSources([&](FileSource& source) {
        // Cleared for each source, so that an error left by an earlier one is not taken for this
        // one's refusal.
        errno = ENOENT;
        file = source.OpenFile(normalised, mode, check);
        // With sources giving ENOENT, EACCES and then EPERM, `reason` stays EACCES. The search
        // still goes on after a refusal, since a later source may open the file.
        if (!file && errno != ENOENT && reason == ENOENT)
            reason = errno;
        return file != nullptr;
    });
    // Set only after the whole search, because each source asked may have changed errno.
    if (!file)
        errno = reason;
    return file;
}

File* FileSystem::OpenFullFilePath(char const* path, FileMode mode)
{
    if (!path)
        return nullptr;
    std::string const normalised = Normalized(path);
    File* file = nullptr;
    // As OpenFileWithCheck: the first source that has the path but refuses
    // it says why.
    int reason = ENOENT;
    AskSources([&](FileSource& source) {
        errno = ENOENT;
        file = source.OpenFullFilePath(normalised, mode);
        if (!file && errno != ENOENT && reason == ENOENT)
            reason = errno;
        return file != nullptr;
    });
    if (!file)
        errno = reason;
    return file;
}

// A null file is ignored, which lets DoesFileExist close whatever OpenFile gave it.
void FileSystem::CloseFile(File*& file)
{
    if (file)
        file->GetSource()->CloseFile(file);
}

FileStream* FileSystem::OpenFileStream(char const* path)
{
    if (!path)
        return nullptr;
    std::string const normalised = Normalized(path);
    FileStream* stream = nullptr;
    // Each source asked overwrites `stream`, so it ends as the first stream opened, or null when
    // all decline.
    AskSources([&](FileSource& source) { return (stream = source.OpenFileStream(normalised)) != nullptr; });
    return stream;
}

void FileSystem::CloseFileStream(FileStream*& stream)
{
    if (stream)
        stream->GetSource()->CloseFileStream(stream);
}

bool FileSystem::LeadToOneFile(FileSource* source, char const* first, char const* second)
{
    // The null checks come before Normalized, which builds a std::string and must not be given
    // null.
    return source != nullptr && first != nullptr && second != nullptr &&
           source->LeadToOneFile(Normalized(first), Normalized(second));
}

File* FileSystem::OpenFileFrom(FileSource* source, char const* path, FileMode mode)
{
    // Set before the checks, so that a null argument also reports ENOENT and not an older error.
    errno = ENOENT;
    if (!source || !path)
        return nullptr;
    return source->OpenFile(Normalized(path), mode, nullptr);
}

bool FileSystem::RecoverFilePair(FileSource* source, char const* first, char const* last, ReplacementPairLock* keep)
{
    // Missing paths fail even without a source; a null source alone counts as nothing to recover,
    // hence success.
    if (!first || !last)
        return false;
    if (source == nullptr)
        return true;
    FilePairState const state = source->RecoverFilePair(Normalized(first), Normalized(last), keep);
    // NotHere passes as well, since a source without the pair has nothing to mend. Mixed and Held
    // give false.
    return state == FilePairState::Whole || state == FilePairState::NotHere;
}

// Works in two passes: the first looks for a source to read the pair from, the second, run only
// when that finds none and nothing failed, picks the first source that can write `last`.
bool FileSystem::RecoverFilePairToRead(char const* first, char const* last, ReplacementPairLock& keep,
                                       FileSource*& source)
{
    source = nullptr;
    // A lock still held from an earlier call is let go before another source is asked to take one.
    keep.Release();
    if (!first || !last)
        return false;
    std::string const normalisedFirst = Normalized(first);
    std::string const normalisedLast = Normalized(last);
    bool recovered = true;
    AskSources([&](FileSource& candidate) {
        // GetFileTime serves only as a test of presence; the time itself is not used.
        FileTime ignored;
        bool const hasLast = candidate.GetFileTime(normalisedLast, ignored);
        if (!hasLast && !candidate.GetFileTime(normalisedFirst, ignored))
            return false;
        FilePairState const state = candidate.RecoverFilePair(normalisedFirst, normalisedLast, &keep);
        // Ends the search at the failing source, so that the pair is not quietly read from a later
        // source instead.
        if (state == FilePairState::Mixed || state == FilePairState::Held) {
            recovered = false;
            source = &candidate;
            return true;
        }
        // Without `last`, even once recovered, `first` is no part of a pair
        // here: both files are read where `last` is.
        if (hasLast || candidate.GetFileTime(normalisedLast, ignored)) {
            source = &candidate;
            return true;
        }
        // The recovery may have taken the lock for this source, which will not be read; `keep`
        // must be free for the next candidate.
        keep.Release();
        return false;
    });
    // A failure or a chosen source settles the answer; only an empty-handed search goes on to the
    // second pass.
    if (!recovered || source != nullptr)
        return recovered;
    // Nothing of the pair to read: a commit cut short before it put either
    // file in place is undone where saves of the pair go.
    AskSources([&](FileSource& candidate) {
        if (candidate.IsFileWriteable(normalisedLast))
            source = &candidate;
        return source != nullptr;
    });
    // If no source can write the pair, `source` is still null here and the call returns true with
    // nothing held.
    return RecoverFilePair(source, first, last, &keep);
}

// Unlike the other path lookups here, this hands the path to the sources as given, without
// normalising it.
bool FileSystem::GetFileTime(char const* path, FileTime& time)
{
    if (!path)
        return false;
    std::string const asPassed(path);
    return AskSources([&](FileSource& source) { return source.GetFileTime(asPassed, time); });
}

// A single folder source must attach for the call to succeed. In archive mode each archive becomes
// a source of its own.
bool FileSystem::AddSource(int partition, char const* basePath, char const* subFolder, bool, bool archives,
                           bool closeWhenIdle)
{
    if (!IsValidPartition(partition) || !basePath)
        return false;
    std::string const base(basePath);
    if (!archives) {
        std::string folder = base;
        if (subFolder)
            folder.append("/").append(subFolder);
        auto source = std::make_unique<FileSourceDirectory>();
        // An empty base skips Attach: the source is added unattached and the call succeeds.
        if (!base.empty() && !source->Attach(folder.c_str()))
            return false;
        AddToPartition(partition, std::move(source));
        return true;
    }

    // A leading slash or a drive such as "C:" marks an absolute path. Otherwise "data" with
    // sub-folder "maps" becomes "./data/maps".
    bool const absolute = (!base.empty() && base.front() == '/') || (base.size() >= 2 && base[1] == ':');
    std::string folder = absolute ? base : "./" + base;
    if (subFolder)
        folder.append("/").append(subFolder);
    // Listed only where the walk of the way to it goes, in name order.
    std::vector<std::string> const names = ListFilesOnTheWay(folder.c_str(), ".arc");
    folder += "/";
    // The result is ignored on purpose of the loop: an archive that fails to attach is left out
    // and the others are still added. The call returns true even when none was found.
    for (std::string const& name : names)
        AddSourceArchive(partition, (folder + name).c_str(), subFolder, closeWhenIdle);
    return true;
}

bool FileSystem::AddSourceArchive(int partition, char const* archivePath, char const* mountPrefix, bool closeWhenIdle)
{
    if (!IsValidPartition(partition))
        return false;
    auto source = std::make_unique<FileSourceArchive>(closeWhenIdle);
    // Attached before it joins the partition, so a source that failed is destroyed here and never
    // searched.
    if (!source->Attach(archivePath, mountPrefix))
        return false;
    AddToPartition(partition, std::move(source));
    return true;
}

// Appending is what makes the order of adding the search order. The index is not checked here;
// callers do that first.
void FileSystem::AddToPartition(int partition, std::unique_ptr<FileSource> source)
{
    m_partitions[partition].push_back(std::move(source));
}

void FileSystem::RemoveSourcesFromPartition(int partition)
{
    // Clearing destroys the sources, so pointers from GetSources dangle afterwards. Files and
    // streams must be closed before this, because closing goes through their source.
    if (IsValidPartition(partition))
        m_partitions[partition].clear();
}

void FileSystem::DebugLog() const
{
    for (int partition = 0; partition < kNumPartitions; ++partition) {
        char const* format = partition == PARTITION_MOD    ? "Partition %i (mod)"
                             : partition == PARTITION_MAIN ? "Partition %i (main)"
                                                           : "Partition %i (?)";
        AddStatisticLine(format, partition);
        for (std::unique_ptr<FileSource> const& source : m_partitions[partition])
            AddStatisticLine("    %s", source->GetFullPath().c_str());
    }
}

std::vector<FileSource*> FileSystem::GetSources(int partition) const
{
    std::vector<FileSource*> sources;
    if (IsValidPartition(partition)) {
        for (auto const& source : m_partitions[partition])
            sources.push_back(source.get());
    }
    return sources;
}

// Opens the file to learn its length. A result of 0 means either an empty file or one that could
// not be opened.
int FileSystem::GetFileSize(char const* path)
{
    File* file = OpenFile(path, FILE_MODE_READ);
    if (!file)
        return 0;
    int const size = static_cast<int>(file->GetLength());
    CloseFile(file);
    return size;
}

// Tests by opening for reading, so a file that exists but is refused by every source counts as
// absent.
bool FileSystem::DoesFileExist(char const* path)
{
    File* file = OpenFile(path, FILE_MODE_READ);
    bool const exists = file != nullptr;
    CloseFile(file);
    return exists;
}

int FileSystem::CompareFileTimes(char const* path, FileTime const& time)
{
    FileTime fileTime;
    // The result can be ignored: `fileTime` starts at zero and stays so when no source has the
    // file. Two missing files therefore compare as equal.
    GetFileTime(path, fileTime);
    return CompareFileTime(fileTime, time);
}

int FileSystem::CompareFileTimes(char const* path, char const* otherPath)
{
    FileTime otherTime;
    GetFileTime(otherPath, otherTime);
    return CompareFileTimes(path, otherTime);
}

bool FileSystem::FindFullFilePath(char const* path, std::string& fullPath)
{
    if (!path)
        return false;
    std::string const normalised = Normalized(path);
    if (!AskSources([&](FileSource& source) { return source.FindFilePath(normalised, fullPath); }))
        return false;
    // The source's answer may hold capitals or backslashes, so the result is normalised like the
    // path that was asked for.
    NormalizeFileName(fullPath);
    return true;
}

void FileSystem::GetFileList(std::vector<std::string>& files)
{
    AskSources([&](FileSource& source) {
        source.GetMatchingFiles("*", false, files);
        // Returning false keeps the search going, so that every source adds its files.
        return false;
    });
    SortUnique(files);
}

void FileSystem::GetMatchingFiles(char const* sourceName, char const* pattern, bool lowerCase,
                                  std::vector<std::string>& files, bool sort)
{
    std::string_view const name = sourceName ? sourceName : "";
    std::string const wanted = pattern ? pattern : "";
    AskSources([&](FileSource& source) {
        if (name.empty() || EqualsIgnoringCase(source.GetName(), name))
            source.GetMatchingFiles(wanted, lowerCase, files);
        return false;
    });
    // Unsorted, the list keeps search order, so a name found in several sources stays at the place
    // of the earliest one.
    if (sort)
        SortUnique(files);
    else
        UniqueKeepingFirst(files);
}

bool FileSystem::ValidateFileName(char const* name)
{
    // A null or empty name has no offending character and passes.
    for (char const* c = name; c && *c; ++c) {
        if (IsUpperAscii(*c) || *c == '\\')
            return false;
    }
    return true;
}

} // namespace GAME
