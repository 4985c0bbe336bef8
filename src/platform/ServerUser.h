#pragma once
// The user the local Firebird server runs as, and what that user may write. A run as
// root may write anywhere; the server, which writes the backup file and the restored
// database, may not: whether it can is asked as that user.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace morvane::platform {

struct ServerUser {
    std::string name;
    uid_t uid{0};
    gid_t gid{0};
    std::vector<gid_t> groups;
};

// The user of the running server process (/usr/sbin/firebird), else the "firebird"
// user of the installation; nothing when neither is there.
std::optional<ServerUser> LocalServerUser();

// True when user may create files in folder (write and search), asked by a child
// process that takes the user's identity for the question alone.
bool FolderWritableAs(const ServerUser& user, const std::string& folder) noexcept;

} // namespace morvane::platform
