/*
 * Goes through the application logger's children in order and returns the first file whose folder
 * root should not write to, as the file name followed by the reason.
 */
#include "logger/LogFileTrust.h"

#include "logger/uFileLogger.h"
#include "logger/uLogTextFile.h"
#include "logger/uMemoryLogger.h"

namespace morvane {

std::optional<std::string> LogFileOthersCouldReach(const TApplicationLogger& logger)
{
    for (std::size_t i = 0; i < logger.LoggerCount(); ++i) {
        std::string file;
        if (const auto* fileLogger = dynamic_cast<const TFileLogger*>(logger.GetLogger(i)))
            file = fileLogger->CurrentFileName();
        else if (const auto* memoryLogger = dynamic_cast<const TMemoryLogger*>(logger.GetLogger(i)))
            file = memoryLogger->CurrentFileName();
        // A logger that is neither kind leaves the name empty, and LogFolderRefusal gives nothing
        // for an empty name, so it is skipped.
        if (const std::optional<std::string> reason = LogFolderRefusal(file))
            return file + " : " + *reason;
    }
    return std::nullopt;
}

} // namespace morvane
