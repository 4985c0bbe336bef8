#pragma once
// As root, a log goes only where nobody else can write: a folder another user may
// write lets that user read the log, put a file of their own in its place, or swap
// the folder for a link between two lines.

#include "logger/uApplicationLogger.h"

#include <optional>
#include <string>

namespace morvane {

// Why a root run must not write one of the application logger's files (the file
// loggers' and the memory loggers' dumps), naming the file; nothing for another
// user, or when every file's folders are root's alone.
std::optional<std::string> LogFileOthersCouldReach(const TApplicationLogger& logger);

} // namespace morvane
