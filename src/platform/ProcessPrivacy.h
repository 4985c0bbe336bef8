#pragma once
// The program holds the administrator's password in memory from start-up on: no
// core dump may write it to disk, and no other process of the same user may read it
// through ptrace or /proc. The batch files it starts are not bound by this.

namespace morvane::platform {

// Marks the process not dumpable (prctl PR_SET_DUMPABLE 0), before any secret is read.
void KeepMemoryPrivate() noexcept;

} // namespace morvane::platform
