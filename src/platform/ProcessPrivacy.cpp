#include "platform/ProcessPrivacy.h"

#include <sys/prctl.h>

namespace morvane::platform {

void KeepMemoryPrivate() noexcept
{
    // A new program started with exec is dumpable again: only this one is bound.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace morvane::platform
