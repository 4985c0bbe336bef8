#pragma once
// The client library's embedded engine keeps its lock and trace files in a folder
// (FIREBIRD_LOCK, else /tmp/firebird) that belongs to the server's user. A root
// process must never open files there: that user can put links in it, and the
// engine would follow them as root. A root run gives the library a lock folder only
// root can write. Two processes never share a database file through different lock
// folders: the engine opens a database for itself alone, as the server does.

namespace morvane::platform {

// As root, points FIREBIRD_LOCK at a private folder under the runtime root, made
// 0700 and checked; before the client library is loaded. Nothing for another user.
// Raises EOSError when the folder cannot be made private.
void KeepClientLockFolderPrivate();

} // namespace morvane::platform
