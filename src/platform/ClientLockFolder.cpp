/*
 * Makes the private lock folder only for root, then publishes it through the environment,
 * overwriting any earlier FIREBIRD_LOCK value, with setenv's errno kept in the error.
 */
#include "platform/ClientLockFolder.h"

#include "core/Exception.h"
#include "platform/PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace morvane::platform {

void KeepClientLockFolderPrivate()
{
    if (!RunningAsRoot())
        return;
    const std::string folder = RuntimeRoot() + "/firebird-lock";
    EnsurePrivateFolder(folder);
    if (::setenv("FIREBIRD_LOCK", folder.c_str(), 1) != 0)
        throw EOSError("FIREBIRD_LOCK ne peut pas être fixé à " + folder, errno);
}

} // namespace morvane::platform
