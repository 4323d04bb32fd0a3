#include "engine/base/CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>

#include "engine/base/ErrorHandler.h"

namespace platform {

void KeepSecretsOutOfCoreDumps() {
    // Both: a non-dumpable process is still dumped where fs.suid_dumpable is
    // 2, and a core limit of 0 is not asked for by every core handler.
    const rlimit none{0, 0};
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 || setrlimit(RLIMIT_CORE, &none) != 0) {
        throw ErrorHandler(errno, "Unable to keep secrets out of core dumps");
    }
}

}  // namespace platform
