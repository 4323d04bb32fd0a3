// Loaded with LD_PRELOAD by the core dump tests, so that they can show what
// each protection of the programs is worth: it lets the program's calls that
// keep it out of core dumps do nothing. QV_DUMP_SHIM_IGNORES names which:
// "dumpable" (prctl(PR_SET_DUMPABLE, 0)), "core-limit" (setrlimit of
// RLIMIT_CORE), or both. Every other call goes through.
#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool Ignores(const char* what) {
    const char* list = std::getenv("QV_DUMP_SHIM_IGNORES");
    return list != nullptr && std::strstr(list, what) != nullptr;
}

template <class Function>
Function* Next(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int prctl(int option, ...) {
    va_list args;
    va_start(args, option);
    unsigned long values[4];
    for (unsigned long& value : values) {
        value = va_arg(args, unsigned long);
    }
    va_end(args);
    if (option == PR_SET_DUMPABLE && Ignores("dumpable")) {
        return 0;
    }
    return Next<int(int, ...)>("prctl")(option, values[0], values[1], values[2], values[3]);
}

int setrlimit(__rlimit_resource_t resource, const struct rlimit* limit) noexcept {
    if (resource == RLIMIT_CORE && Ignores("core-limit")) {
        return 0;
    }
    return Next<int(__rlimit_resource_t, const struct rlimit*)>("setrlimit")(resource, limit);
}

int setrlimit64(__rlimit_resource_t resource, const struct rlimit64* limit) noexcept {
    if (resource == RLIMIT_CORE && Ignores("core-limit")) {
        return 0;
    }
    return Next<int(__rlimit_resource_t, const struct rlimit64*)>("setrlimit64")(resource, limit);
}
}
