/*
 * Provides the file work the loggers share. Failures become EInOutError carrying the system
 * reason. Switching a logger's file resolves the name against the program's folder, applies the
 * root-only folder rule, and then creates or empties the file. A process-wide flag makes every
 * file appended to instead of emptied.
 */
#include "logger/uLogTextFile.h"

#include "core/Format.h"
#include "core/Text.h"
#include "global/Global_File.h"
#include "global/Global_Utils.h"
#include "platform/DurableFile.h"
#include "platform/PrivateFolder.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace morvane {

void SetLogFileWriteFunction(LogFileWriteFunction function) noexcept { platform::SetTextFileWriteFunction(function); }

void RaiseInOutError(int errorCode, const std::string& fileName)
{
    std::string text = FormatText("Erreur d'entrée/sortie %d sur \"%s\" : %s", errorCode, fileName,
                                  std::strerror(errorCode));
    // The mistake behind it, most of the time: the program run by another account.
    if (errorCode == EACCES || errorCode == EPERM)
        text += ". À corriger : lancez le programme en root ou par le propriétaire du profil et du journal, ou "
                "nommez dans AppLogger.xml (FileName) un journal que ce compte peut écrire";
    throw EInOutError(text, errorCode);
}

int LogFileHandle::OpenForAppend(const std::string& fileName, bool create) noexcept
{
    return file_.OpenForAppend(fileName, create);
}

int LogFileHandle::OpenTruncated(const std::string& fileName) noexcept { return file_.OpenTruncated(fileName); }

void LogFileHandle::Write(std::string_view data, const std::string& fileName)
{
    if (const int error = file_.Write(data); error != 0)
        RaiseInOutError(error, fileName);
}

void LogFileHandle::Close(const std::string& fileName)
{
    if (const int error = file_.Close(); error != 0)
        RaiseInOutError(error, fileName);
}

void SwitchLogFile(std::string& current, const std::string& name, bool keepContents)
{
    // The name is compared both as given and once made absolute, so naming the current file never
    // reopens or truncates it.
    if (SameText(name, current))
        return;
    const std::string absolute = GlobalFile().GetAbsoluteFileName(name, ProgramFolder());
    if (SameText(absolute, current))
        return;
    // The name is kept even when refused, so LogFileOthersCouldReach can still report it, but the
    // file is never prepared.
    current = absolute;
    if (LogFolderRefusal(current))
        return;
    try {
        PrepareLogFile(current, keepContents);
    } catch (...) {
        // Left without a file, DoLog raises its "no file assigned" error instead of writing to a
        // file that was never prepared.
        current.clear();
        throw;
    }
}

std::optional<std::string> LogFolderRefusal(const std::string& absoluteFileName)
{
    // A device (/dev/stderr) is the administrator's own choice.
    if (!platform::RunningAsRoot() || absoluteFileName.empty() || absoluteFileName.starts_with("/dev/"))
        return std::nullopt;
    const std::size_t slash = absoluteFileName.find_last_of('/');
    // "/var/log/app.log" gives "/var/log"; "/app.log" (slash at 0) and a name without a slash give
    // "/".
    const std::string folder = slash == std::string::npos || slash == 0 ? "/" : absoluteFileName.substr(0, slash);
    return platform::ChangeableByOthersThanRoot(folder, platform::MissingFile::CheckWhereItWouldBe);
}

void PrepareLogFile(const std::string& fileName, bool keepContents)
{
    LogFileHandle file;
    // The keep flag overrides a false `keepContents`, so a file is never emptied while the flag is
    // set.
    const int error = keepContents || LogFilesKeptAsTheyAre() ? file.OpenForAppend(fileName, true) : file.OpenTruncated(fileName);
    if (error != 0)
        RaiseInOutError(error, fileName);
    file.Close(fileName);
}

bool LogFileExists(const std::string& fileName) noexcept { return platform::TargetExists(fileName); }

namespace {
// Atomic so it can be set and read from any thread.
std::atomic<bool> keepLogFiles{false};
} // namespace

void KeepLogFilesAsTheyAre() noexcept { keepLogFiles = true; }
bool LogFilesKeptAsTheyAre() noexcept { return keepLogFiles; }

} // namespace morvane
