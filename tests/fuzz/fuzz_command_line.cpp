// The command-line parser on arbitrary arguments: the input, split at NUL
// bytes, is the argument vector after the program name. The first byte picks
// whether a password source is there (a terminal that answers) or not.
// Checks, besides the sanitizers: the parser never ends the process and writes
// only to the streams it is given; a parse that succeeds leaves every value in
// its range; the password argument no longer shows in the vector.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console/PasswordSource.h"
#include "cli/options/CommandLine.h"
#include "engine/base/ErrorHandler.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kTyped = "typed at the terminal";

// A terminal where the same password is typed at every prompt.
class AnsweringTerminal : public PasswordSource {
  public:
    bool FromEnvironment(SecretString&) override { return false; }
    bool CanAsk() override { return true; }
    void Ask(const char* prompt, std::ostream& err, SecretString& password) override {
        err << prompt;
        password.Assign(kTyped);
    }
};

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken after a successful parse: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ForbidStandardStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool withTerminal = (data[0] & 1) != 0;
    std::vector<std::string> words{"quillcmd"};
    std::string word;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);

    MySettingsCli settings;
    std::ostringstream out, err;
    AnsweringTerminal terminal;
    try {
        const ParseOutcome outcome =
            ParseCommandLine(static_cast<int>(words.size()), argv.data(), settings, out, err,
                             withTerminal ? &terminal : nullptr);
        if (outcome == ParseOutcome::RunBatch) {
            Require(!settings.m_password.empty() && settings.m_password.size() <= 32,
                    "password length");
            Require(settings.m_compressionLevel >= 1 && settings.m_compressionLevel <= 9,
                    "compression level");
            Require(settings.m_verboseLevel >= 1 && settings.m_verboseLevel <= 4, "verbose level");
            Require(settings.m_logVerboseLevel >= 1 && settings.m_logVerboseLevel <= 4,
                    "log verbose level");
            Require(settings.m_wipingPasses >= 1, "wiping passes");
            Require(settings.m_keyLength == 16 || settings.m_keyLength == 24 ||
                        settings.m_keyLength == 32,
                    "key length");
            Require(settings.m_modality >= 0 && settings.m_modality <= 2, "modality");
            Require(settings.m_operationMode >= 0 && settings.m_operationMode <= 3, "mode");
            Require(settings.m_compressionEngine >= 0 && settings.m_compressionEngine <= 2,
                    "compression engine");
            Require(settings.m_logging || settings.m_logFileName.empty(), "log name with -lx");
            if (settings.m_password.View() != kTyped) {
                // It came from "-p": its argument is overwritten with NUL bytes.
                bool wiped = false;
                for (const std::string& w : words) {
                    wiped |= w.size() == settings.m_password.size() &&
                             w.find_first_not_of('\0') == std::string::npos;
                }
                Require(wiped, "password argument overwritten");
            }
        } else {
            Require(out.str().find("Usage: quillcmd") != std::string::npos ||
                        out.str().find("[Settings]") != std::string::npos,
                    "an information page");
        }
    } catch (const ErrorHandler& error) {
        Require(error.m_code < 0 && error.ErrorLine().starts_with(">>> ERROR("), "error code");
    }
    return 0;
}
