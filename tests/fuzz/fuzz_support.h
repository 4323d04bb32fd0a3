#pragma once

// Shared pieces of the libFuzzer targets: a stream that shows nothing, a
// scratch folder on a memory file system, and a guard that turns any write to
// the standard streams into a crash (the code under test must use the streams
// it is given).

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>

#include "engine/base/MyStream.h"

namespace fuzz {

class SilentStream : public MyStream {
  public:
    void Message(const std::string&, int, bool) override {}
    bool IsBreak() override { return false; }
    void Progress(uint32_t, int32_t, int) override {}
    void Idle(int, int) override {}
};

class ForbiddenOutput : public std::streambuf {
  protected:
    int overflow(int) override { Fail(); }
    std::streamsize xsputn(const char*, std::streamsize) override { Fail(); }

  private:
    [[noreturn]] static void Fail() {
        std::fputs("fuzz target wrote to std::cout or std::cerr\n", stderr);
        std::abort();
    }
};

inline void ForbidStandardStreams() {
    static ForbiddenOutput forbidden;
    std::cout.rdbuf(&forbidden);
    std::cerr.rdbuf(&forbidden);
}

// A folder of the target's own: under $QV_FUZZ_SCRATCH (scripts/fuzz.sh puts
// it on /dev/shm and removes it afterwards), else under the temporary folder.
// Emptied before each input.
class ScratchFolder {
  public:
    ScratchFolder() {
        const char* base = std::getenv("QV_FUZZ_SCRATCH");
        std::string pattern =
            (base != nullptr && *base != '\0')
                ? std::string(base) + "/run.XXXXXX"
                : (std::filesystem::temp_directory_path() / "qvfuzz.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_path = pattern + "/";
    }
    ~ScratchFolder() {
        Empty();
        rmdir(m_path.c_str());
    }

    // Removes everything inside, read-only files included.
    void Empty() const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(m_path, ignored)) {
            chmod(entry.path().c_str(), 0700);
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }

    // The folder with its trailing '/'.
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

}  // namespace fuzz
