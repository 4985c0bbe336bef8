/*
 * Takes a handle on the folder of each given file when the cycle starts. It then routes moves,
 * removals and existence checks through those handles, and falls back to the name-based helpers of
 * CycleFiles when a path has no held folder. Folders are keyed by the exact text before the last
 * '/', so files in one folder share one entry, while the same folder spelt differently matches
 * none.
 */
#include "cycle/CycleFolders.h"

#include "core/Exception.h"
#include "cycle/CycleFiles.h"

namespace morvane {

namespace {

// Only '/' separates here: "/BD.FDB" gives "/", "db/BD.FDB" gives "db", and "BD.FDB" gives an
// empty folder, which the constructor skips.
std::string FolderPart(const std::string& file)
{
    const std::size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? "/" : file.substr(0, slash);
}

// With no '/', npos + 1 wraps to 0, so the whole text is the name.
std::string NamePart(const std::string& file) { return file.substr(file.find_last_of('/') + 1); }

} // namespace

CycleFolders::CycleFolders(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        const std::string folder = FolderPart(file);
        // A file without a folder part is left to name-based operations, and a folder already held
        // is not held twice.
        if (folder.empty() || HeldFolderOf(file) != nullptr)
            continue;
        try {
            // Held as it really is: a link on the way, written in the settings, is
            // followed now, once, and never again.
            held_.emplace_back(folder, platform::HeldFolder::WhereItLeadsNow(folder));
        } catch (const Exception&) {
            // Missing or unreadable: the checks said so already; moves go by name.
        }
    }
}

const platform::HeldFolder* CycleFolders::HeldFolderOf(const std::string& file) const
{
    const std::string folder = FolderPart(file);
    for (const auto& [path, held] : held_)
        if (path == folder)
            return &held;
    return nullptr;
}

bool CycleFolders::Move(const std::string& from, const std::string& to, Direction direction, std::string* why) const
{
    const platform::HeldFolder* fromFolder = HeldFolderOf(from);
    const platform::HeldFolder* toFolder = HeldFolderOf(to);
    // A move is relative to held folders only when both ends have one; otherwise it is a plain
    // no-replace rename by name.
    if (fromFolder == nullptr || toFolder == nullptr)
        return MoveFileNoReplace(from, to);
    // Only a forward move checks that the folders still sit at their paths. A move back goes into
    // the held folder wherever it is now, so the file returns to the folder it was taken from.
    if (direction == Direction::Forward) {
        for (const platform::HeldFolder* folder : {fromFolder, toFolder})
            if (!folder->StillAtItsPath()) {
                if (why != nullptr)
                    *why = "le dossier " + folder->Path() +
                           " a été renommé ou remplacé pendant le cycle (un lien, un autre dossier à son nom)";
                return false;
            }
    }
    return fromFolder->RenameNoReplace(NamePart(from), *toFolder, NamePart(to));
}

bool CycleFolders::Remove(const std::string& file) const
{
    if (const platform::HeldFolder* folder = HeldFolderOf(file))
        return folder->RemoveFile(NamePart(file));
    // The file's folder is not held, so the file is removed by its name.
    return DeleteFileIfExists(file);
}

bool CycleFolders::Exists(const std::string& file) const
{
    if (const platform::HeldFolder* folder = HeldFolderOf(file))
        return folder->HoldsFile(NamePart(file));
    return FileExists(file);
}

} // namespace morvane
