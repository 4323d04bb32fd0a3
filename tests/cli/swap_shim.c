/* Loaded with LD_PRELOAD into a program under test: when the program reaches a
 * given call on a given file, runs a command (the attacker's move, as another
 * user through setpriv) and waits for it, before or after the real call. So a
 * swap that a real attacker would have to race for happens at the same point
 * every time.
 *
 *   QV_SWAP_CALL     open (with write access only when QV_SWAP_WRITE=1),
 *                    chmod (chmod, fchmod, fchmodat), rename (by target),
 *                    read (by the file read)
 *   QV_SWAP_NAME     the file's last path component; a trailing '*' matches
 *                    any name that starts with the text before it
 *   QV_SWAP_AFTER    1: after the real call (default: before)
 *   QV_SWAP_COMMAND  run once through /bin/sh -c, with a clean environment
 *   QV_SWAP_MARK     a file created once the command has run; a new mark
 *                    arms the shim again (one process, several cases)
 *   QV_SWAP_SKIP     matching calls to let pass first (default 0)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

typedef void (*AnyFunction)(void);

/* The next definition of symbol (libc's): a function pointer taken out of
 * dlsym's object pointer without a cast ISO C forbids. */
static AnyFunction Next(const char* symbol) {
    void* found = dlsym(RTLD_NEXT, symbol);
    AnyFunction function;
    memcpy(&function, &found, sizeof function);
    return function;
}

#define REAL(name, type) ((type)Next(name))

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char armedFor[4096];  /* the mark of the case under way */
static int fired;
static int passed;

static const char* Mark(void) {
    const char* mark = getenv("QV_SWAP_MARK");
    return mark != NULL ? mark : "";
}

/* Whether the shim waits for call in the case under way. */
static int Wanted(const char* call) {
    const char* wanted = getenv("QV_SWAP_CALL");
    if (wanted == NULL || strcmp(wanted, call) != 0) {
        return 0;
    }
    pthread_mutex_lock(&lock);
    if (strcmp(armedFor, Mark()) != 0) {
        snprintf(armedFor, sizeof armedFor, "%s", Mark());
        fired = 0;
        passed = 0;
    }
    const int result = !fired;
    pthread_mutex_unlock(&lock);
    return result;
}

static int Matches(const char* path) {
    const char* name = getenv("QV_SWAP_NAME");
    if (path == NULL || name == NULL) {
        return 0;
    }
    const char* slash = strrchr(path, '/');
    const char* last = slash != NULL ? slash + 1 : path;
    const size_t length = strlen(name);
    if (length > 0 && name[length - 1] == '*') {
        return strncmp(last, name, length - 1) == 0;
    }
    return strcmp(last, name) == 0;
}

static int FdMatches(int fd) {
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length < 0) {
        return 0;
    }
    target[length] = '\0';
    return Matches(target);
}

static void Fire(void) {
    pthread_mutex_lock(&lock);
    const char* skip = getenv("QV_SWAP_SKIP");
    const int now = !fired && passed >= (skip != NULL ? atoi(skip) : 0);
    if (now) {
        fired = 1;
    } else if (!fired) {
        ++passed;
    }
    pthread_mutex_unlock(&lock);
    if (!now) {
        return;
    }
    const char* command = getenv("QV_SWAP_COMMAND");
    char* const argv[] = {"sh", "-c", (char*)(command != NULL ? command : "true"), NULL};
    char* const envp[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", NULL};
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, "/bin/sh", NULL, NULL, argv, envp) == 0) {
        while (waitpid(child, &status, 0) < 0) {
        }
    }
    const char* mark = getenv("QV_SWAP_MARK");
    if (mark != NULL && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        const int fd = REAL("open", int (*)(const char*, int, ...))(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
        }
    }
}

static int After(void) {
    const char* after = getenv("QV_SWAP_AFTER");
    return after != NULL && strcmp(after, "1") == 0;
}



static int OpenWanted(const char* path, int flags) {
    const char* write = getenv("QV_SWAP_WRITE");
    const int needsWrite = write != NULL && strcmp(write, "1") == 0;
    return Wanted("open") && Matches(path) && (!needsWrite || (flags & O_ACCMODE) != O_RDONLY);
}

static int OpenAround(const char* symbol, int dirfd, const char* path, int flags, mode_t mode) {
    const int wanted = OpenWanted(path, flags);
    if (wanted && !After()) {
        Fire();
    }
    int result;
    if (dirfd == -1000) {
        result = REAL(symbol, int (*)(const char*, int, ...))(path, flags, mode);
    } else {
        result = REAL(symbol, int (*)(int, const char*, int, ...))(dirfd, path, flags, mode);
    }
    if (wanted && After()) {
        Fire();
    }
    return result;
}

#define MODE_ARG(flags)                                \
    mode_t mode = 0;                                   \
    if ((flags) & (O_CREAT | __O_TMPFILE)) {           \
        va_list args;                                  \
        va_start(args, flags);                         \
        mode = (mode_t)va_arg(args, int);              \
        va_end(args);                                  \
    }

int open(const char* path, int flags, ...) {
    MODE_ARG(flags);
    return OpenAround("open", -1000, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    MODE_ARG(flags);
    return OpenAround("open64", -1000, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    MODE_ARG(flags);
    return OpenAround("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    MODE_ARG(flags);
    return OpenAround("openat64", dirfd, path, flags, mode);
}

int chmod(const char* path, mode_t mode) {
    const int wanted = Wanted("chmod") && Matches(path);
    if (wanted && !After()) {
        Fire();
    }
    const int result = REAL("chmod", int (*)(const char*, mode_t))(path, mode);
    if (wanted && After()) {
        Fire();
    }
    return result;
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
    const int wanted = Wanted("chmod") && Matches(path);
    if (wanted && !After()) {
        Fire();
    }
    const int result = REAL("fchmodat", int (*)(int, const char*, mode_t, int))(dirfd, path, mode,
                                                                               flags);
    if (wanted && After()) {
        Fire();
    }
    return result;
}

int fchmod(int fd, mode_t mode) {
    const int wanted = Wanted("chmod") && FdMatches(fd);
    if (wanted && !After()) {
        Fire();
    }
    const int result = REAL("fchmod", int (*)(int, mode_t))(fd, mode);
    if (wanted && After()) {
        Fire();
    }
    return result;
}

int rename(const char* from, const char* to) {
    const int wanted = Wanted("rename") && Matches(to);
    if (wanted && !After()) {
        Fire();
    }
    const int result = REAL("rename", int (*)(const char*, const char*))(from, to);
    if (wanted && After()) {
        Fire();
    }
    return result;
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
    const int wanted = Wanted("rename") && Matches(to);
    if (wanted && !After()) {
        Fire();
    }
    const int result =
        REAL("renameat", int (*)(int, const char*, int, const char*))(fromfd, from, tofd, to);
    if (wanted && After()) {
        Fire();
    }
    return result;
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned int flags) {
    const int wanted = Wanted("rename") && Matches(to);
    if (wanted && !After()) {
        Fire();
    }
    const int result = REAL("renameat2", int (*)(int, const char*, int, const char*, unsigned int))(
        fromfd, from, tofd, to, flags);
    if (wanted && After()) {
        Fire();
    }
    return result;
}

ssize_t read(int fd, void* buffer, size_t count) {
    const int wanted = Wanted("read") && FdMatches(fd);
    if (wanted && !After()) {
        Fire();
    }
    const ssize_t result = REAL("read", ssize_t (*)(int, void*, size_t))(fd, buffer, count);
    if (wanted && After()) {
        Fire();
    }
    return result;
}
