#pragma once

namespace platform {

// Keeps what the process holds in memory (passwords, keys, the plaintext of
// the files at work) out of core dumps: the process is made non-dumpable,
// which also stops a debugger of the same user from attaching (only root
// may), and its core file size limit is set to 0. Call it first in main,
// before any secret is read. Raises ErrorHandler(errno, "Unable to keep
// secrets out of core dumps") when the system refuses either.
void KeepSecretsOutOfCoreDumps();

}  // namespace platform
