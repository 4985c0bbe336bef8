#pragma once
// What the administrator must change when the start fails: the error as the system
// says it, then the profile key, the file or the account to put right. Pure.

#include <cstdint>
#include <optional>
#include <string>

namespace morvane {

struct StartUpSituation {
    std::string profilePath;   // the profile read, or the one looked for
    std::string profileParam;  // the DATABASEINI value, empty when not given
    std::string programFolder; // where a bare profile name is looked for
    std::string dbFile;        // the profile's DatabaseName
    std::string user;          // the user the profile logs in as
};

// The line to add after the error: the server's error code when the client library
// raised it (0 otherwise) and the message; nothing when the error says it all.
std::optional<std::string> StartUpErrorHint(std::int32_t serverErrorCode, const std::string& message,
                                            const StartUpSituation& situation);

} // namespace morvane
