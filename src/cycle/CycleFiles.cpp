/*
 * Builds the cycle's backup file names and paths as pure string functions, and passes existence,
 * identity, removal and no-replace moves through to the platform layer. Only the no-replace move
 * adds a check of its own before delegating.
 */
#include "cycle/CycleFiles.h"

#include "global/Global_File.h"
#include "platform/DurableFile.h"
#include "platform/FileMove.h"

namespace morvane {

std::string CycleBackupFileNameFor(std::string_view databasePath, bool middleBatchFile)
{
    if (middleBatchFile)
        return CycleBackupFileName;
    // Both separators are accepted: "C:\db\BD.FDB" gives "Morvane-BD.FDB.fbk", and a path with no
    // separator is used whole as the name.
    const std::size_t separator = databasePath.find_last_of("/\\");
    const std::string_view name = separator == std::string_view::npos ? databasePath : databasePath.substr(separator + 1);
    return "Morvane-" + std::string(name) + ".fbk";
}

std::string BackupFilePath(std::string_view folder, std::string_view fileName)
{
    std::string path(folder);
    // "bk" and "bk/" both give "bk/x.fbk"; an empty folder gives "/x.fbk".
    if (path.empty() || (path.back() != '/' && path.back() != '\\'))
        path += '/';
    path += fileName;
    return path;
}

bool IsServiceErrorLine(std::string_view line)
{
    return line.find("ERROR:") != std::string_view::npos ||
           line.find("Exiting before completion") != std::string_view::npos;
}

bool FileExists(const std::string& path) { return platform::PathExists(path); }

bool SameFile(const std::string& first, const std::string& second) { return platform::SameFile(first, second); }

bool DeleteFileIfExists(const std::string& path) { return platform::RemoveFile(path); }

bool MoveFileNoReplace(const std::string& from, const std::string& to)
{
    // An empty source or target is refused before the platform is asked to rename anything.
    return !from.empty() && !to.empty() && platform::RenameNoReplace(from, to);
}

} // namespace morvane
