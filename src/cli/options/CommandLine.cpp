/*
 * Turns argv into MySettingsCli in two stages: ReadArgument walks the arguments one at a time,
 * keeping in PendingValues which switches still wait for their value, and then Validate settles
 * the password and resets out-of-range numbers to defaults. Fatal problems throw ErrorHandler with
 * a help hint appended, while range problems only warn on err. ParseCommandLine returns Exit as
 * soon as -i, -h or --version is read, so later arguments are never seen and Validate does not
 * run.
 */
#include "cli/options/CommandLine.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string_view>

#include "cli/console/PasswordSource.h"
#include "engine/base/ErrorHandler.h"
#include "engine/base/SecureBytes.h"
#include "engine/base/ShownText.h"

namespace {

constexpr const char* kFatalEnding = "\n\nUnable to continue. (Type -? or -h to get help)";

// Every parse error goes through here, so each ErrorHandler message ends with kFatalEnding.
[[noreturn]] void Fatal(int32_t code, const std::string& message) {
    throw ErrorHandler(code, message + kFatalEnding);
}

// Only A to Z are changed, without the locale; every other byte, including each byte of a UTF-8
// sequence, compares as it is.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whole-argument comparison regardless of ASCII letter case.
bool IsWord(std::string_view argument, std::string_view word) {
    // Different lengths cannot match, so "-pp" is never taken as "-p".
    if (argument.size() != word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        if (LowerAscii(argument[i]) != LowerAscii(word[i])) {
            return false;
        }
    }
    return true;
}

bool StartsWithDigit(std::string_view argument) {
    return !argument.empty() && argument[0] >= '0' && argument[0] <= '9';
}

// The run of decimal digits at the start ("12abc" gives 12). A run too large
// for 32 bits gives the largest value rather than wrapping to a small one.
// REQUIRES: StartsWithDigit(argument).
int32_t LeadingNumber(std::string_view argument) {
    // The value is kept in 64 bits, so the test after each digit sees it before it could wrap:
    // "3000000000" goes from 300000000 to 3000000000 at its tenth digit and gives 2147483647.
    int64_t value = 0;
    for (const char c : argument) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int32_t>::max()) {
            return std::numeric_limits<int32_t>::max();
        }
    }
    return static_cast<int32_t>(value);
}

int32_t PendingNumber(std::string_view argument, int32_t code, const char* message) {
    // A signed value fails here as missing: "-v -1" is fatal, while "-v 9x" is read as 9.
    if (!StartsWithDigit(argument)) {
        Fatal(code, message);
    }
    return LeadingNumber(argument);
}

void Warn(std::ostream& err, int32_t code, const char* firstLine, const char* secondLine,
          const std::string& value) {
    // firstLine must begin with "): " to close the parenthesis opened after the code.
    err << "\n>>> WARNING(" << code << firstLine << "\n" << secondLine << value << "\n";
    err.flush();
}

// The arguments that wait for their value in a following argument.
struct PendingValues {
    bool wipingPasses = false;
    bool compressionLevel = false;
    bool exclusionList = false;
    // Still set when the arguments end means "-p" was last, which Validate treats as fatal.
    bool password = false;
    bool passwordGiven = false;  // "-p" received its value, empty or not
    bool verboseLevel = false;
    bool logVerboseLevel = false;
    // Still set at the end means "-lo" was last; Validate then warns and keeps the default name.
    bool logFileName = false;
    bool keyLength = false;
    bool blockSize = false;
    bool operationMode = false;
    bool compressionEngine = false;
};

// Reads one argument; returns false when the run ends here (-i, -h, --version).
// The order of the tests decides: a pending value is taken only by an
// argument that is none of the words tested before it.
bool ReadArgument(char* rawArgument, const char* programPath, MySettingsCli& s, PendingValues& p,
                  std::ostream& out) {
    const std::string_view arg(rawArgument);
    // Commands and value-less switches are tested before any pending value, so "-p -w" turns on
    // wiping and leaves the password pending, while "-p secret" stores secret.
    if (IsWord(arg, "e")) {
        s.m_modality = Modality::Encryption;
    } else if (IsWord(arg, "d")) {
        s.m_modality = Modality::Decryption;
    } else if (IsWord(arg, "a")) {
        s.m_modality = Modality::Automatic;
    } else if (IsWord(arg, "-w")) {
        s.m_wiping = true;
    } else if (IsWord(arg, "-e")) {
        s.m_changeExtension = false;
    } else if (IsWord(arg, "-n")) {
        s.m_nameMangling = true;
    } else if (IsWord(arg, "-d")) {
        s.m_deleteOriginal = false;
    } else if (IsWord(arg, "-cs")) {
        s.m_exclusionCaseSensitive = true;
    } else if (IsWord(arg, "-r")) {
        s.m_recursive = true;
    } else if (IsWord(arg, "-a")) {
        s.m_forceNormalAttribute = true;
    } else if (IsWord(arg, "-s")) {
        s.m_caseSensitive = true;
    } else if (IsWord(arg, "-q")) {
        s.m_verbose = false;
    } else if (IsWord(arg, "-lx")) {
        s.m_logging = false;
    } else if (IsWord(arg, "-wl")) {
        p.wipingPasses = true;
    } else if (p.wipingPasses) {
        s.m_wipingPasses =
            PendingNumber(arg, kMissingWipingValue, "Missing wiping parameter (-wl).");
        p.wipingPasses = false;
    } else if (IsWord(arg, "-cl")) {
        p.compressionLevel = true;
    } else if (p.compressionLevel) {
        s.m_compressionLevel = PendingNumber(arg, kMissingCompressionLevelValue,
                                             "Missing compression level parameter (-cl).");
        p.compressionLevel = false;
    } else if (IsWord(arg, "-cx")) {
        p.exclusionList = true;
    } else if (p.exclusionList) {
        // Taken as it stands, even when it starts with '-', because this test comes before the
        // unknown-switch test.
        s.m_exclusionList = arg;
        p.exclusionList = false;
    } else if (IsWord(arg, "-p")) {
        p.password = true;
    } else if (p.password) {
        s.m_password.Assign(arg);
        // Overwrites arg.size() bytes in place but not the terminating null; arg views those same
        // bytes, so the copy above must come first and arg is not read afterwards.
        platform::WipeMemory(rawArgument, arg.size());
        p.password = false;
        // Makes Validate skip the environment and terminal even for an empty value, which Validate
        // then rejects.
        p.passwordGiven = true;
    } else if (IsWord(arg, "-v")) {
        p.verboseLevel = true;
    } else if (p.verboseLevel) {
        s.m_verboseLevel =
            PendingNumber(arg, kMissingVerboseValue, "Missing verbose parameter (-v).");
        p.verboseLevel = false;
    } else if (IsWord(arg, "-lv")) {
        p.logVerboseLevel = true;
    } else if (p.logVerboseLevel) {
        s.m_logVerboseLevel =
            PendingNumber(arg, kMissingLogVerboseValue, "Missing log verbose parameter (-lv).");
        p.logVerboseLevel = false;
    } else if (IsWord(arg, "-lo")) {
        p.logFileName = true;
    } else if (p.logFileName) {
        s.m_logFileName = arg;
        p.logFileName = false;
    } else if (IsWord(arg, "-k")) {
        p.keyLength = true;
    } else if (p.keyLength) {
        // Bits on the command line become bytes in the settings: 128 gives 16.
        if (IsWord(arg, "128")) {
            s.m_keyLength = 16;
        } else if (IsWord(arg, "192")) {
            s.m_keyLength = 24;
        } else if (IsWord(arg, "256")) {
            s.m_keyLength = 32;
        } else {
            Fatal(kBadKeyLength, "Aes key length parameter (-k) doesn't match any available.");
        }
        p.keyLength = false;
    } else if (IsWord(arg, "-b")) {
        p.blockSize = true;
    } else if (p.blockSize) {
        if (!IsWord(arg, "128")) {
            Fatal(kBadBlockSize, "Aes block size parameter (-b) doesn't match any available.");
        }
        s.m_blockSize = 16;
        p.blockSize = false;
    } else if (IsWord(arg, "-m")) {
        p.operationMode = true;
    } else if (p.operationMode) {
        if (IsWord(arg, "ecb")) {
            s.m_operationMode = OperationMode::ECB;
        } else if (IsWord(arg, "cbc")) {
            s.m_operationMode = OperationMode::CBC;
        } else if (IsWord(arg, "cfb")) {
            s.m_operationMode = OperationMode::CFB;
        } else if (IsWord(arg, "ofb")) {
            s.m_operationMode = OperationMode::OFB;
        } else {
            Fatal(kBadOperationMode,
                  "Aes operation mode parameter (-m) doesn't match any available.");
        }
        p.operationMode = false;
    } else if (IsWord(arg, "-cf")) {
        p.compressionEngine = true;
    } else if (p.compressionEngine) {
        if (IsWord(arg, "null")) {
            s.m_compressionEngine = CompressionEngine::Null;
        } else if (IsWord(arg, "gzip")) {
            s.m_compressionEngine = CompressionEngine::Gzip;
        } else if (IsWord(arg, "bzip2")) {
            s.m_compressionEngine = CompressionEngine::Bzip2;
        } else {
            Fatal(kBadCompressionFormat,
                  "Compression format parameter (-cf) doesn't match any available.");
        }
        p.compressionEngine = false;
    } else if (IsWord(arg, "-i")) {
        // Reports the settings as read so far: Validate has not run, so no password is asked and
        // out-of-range numbers are shown unchanged.
        PrintSettings(s, out);
        return false;
    } else if (IsWord(arg, "-?") || IsWord(arg, "-h") || IsWord(arg, "--help")) {
        PrintUsage(programPath, out);
        return false;
    } else if (IsWord(arg, "--version")) {
        PrintVersion(out);
        return false;
    } else if (arg.starts_with('-')) {
        Fatal(kUnknownSwitch, "Switch " + ShownName(arg) + " doesn't match any available one.");
    } else {
        // Anything else, a lone number included, is a file pattern.
        s.m_fileNames.emplace_back(arg);
    }
    return true;
}

// The password when "-p" was not given: the environment variable, else the
// terminal. Encrypting under a mistyped password would lock the files away, so
// then it is typed twice. Leaves it empty when neither is there.
void ObtainPassword(MySettingsCli& s, PasswordSource& passwords, std::ostream& err) {
    // An environment value, even an empty one, ends the search; with no terminal the password is
    // left as it was.
    if (passwords.FromEnvironment(s.m_password) || !passwords.CanAsk()) {
        return;
    }
    passwords.Ask("Password: ", err, s.m_password);
    // Only encryption and automatic runs ask again; an empty or over-32-byte answer skips the
    // second prompt, since Validate stops on it next.
    if (s.m_modality == Modality::Decryption || s.m_password.empty() || s.m_password.size() > 32) {
        return;
    }
    SecretString again;
    passwords.Ask("Repeat password: ", err, again);
    // A mismatch is fatal rather than asked a third time.
    if (again.View() != s.m_password.View()) {
        Fatal(kPasswordMismatch, "The two passwords typed differ.");
    }
}

// Fatal errors for what cannot be run, defaults with a warning for values out
// of range, in this order.
void Validate(MySettingsCli& s, const PendingValues& p, PasswordSource* passwords,
              std::ostream& err) {
    // A trailing "-p" is fatal before any other source is tried, so the environment never stands
    // in for it.
    if (p.password) {
        Fatal(kMissingPassword, "Missing password parameter (-p).");
    }
    // With a null passwords only "-p" can supply the password.
    if (!p.passwordGiven && passwords != nullptr) {
        ObtainPassword(s, *passwords, err);
    }
    if (s.m_password.empty()) {
        Fatal(kMissingPassword, "Missing valid password parameter (-p).");
    }
    if (s.m_password.size() > 32) {
        Fatal(kPasswordTooLong, "Password exceeds 32 bytes (-p).");
    }
    // 0 or 10 becomes 5 with a warning; the given value is not shown.
    if (s.m_compressionLevel < 1 || s.m_compressionLevel > 9) {
        s.m_compressionLevel = 5;
        Warn(err, kWarnCompressionLevelRange,
             "): Compression level parameter (-cl) is out of range.",
             "Force compression level to default, i.e. ", "5");
    }
    // The name was never replaced, so the warning names the default.
    if (p.logFileName) {
        Warn(err, kWarnMissingLogName, "): Missing log filename parameter (-lo).",
             "Force log filename to default, i.e. ", ShownName(s.m_logFileName));
    }
    if (s.m_verboseLevel < 1 || s.m_verboseLevel > 4) {
        s.m_verboseLevel = 3;
        Warn(err, kWarnVerboseRange, "): Verbose level parameter (-v) is out of range.",
             "Force verbose level parameter to default, i.e. ", "3");
    }
    if (s.m_logVerboseLevel < 1 || s.m_logVerboseLevel > 4) {
        s.m_logVerboseLevel = 2;
        Warn(err, kWarnVerboseRange, "): Verbose log level parameter (-lv) is out of range.",
             "Force log verbose level parameter to default, i.e. ", "2");
    }
    // Only a lower bound: any positive count, up to the maximum LeadingNumber returns, is kept.
    if (s.m_wipingPasses < 1) {
        s.m_wipingPasses = 3;
        Warn(err, kWarnWipingRange, "): Wiping level parameter (-wl) is out of range.",
             "Force wiping level parameter to default, i.e. ", "3");
    }
    // The name is emptied after the checks above, so "-lx -lo" can still warn about it first.
    if (!s.m_logging) {
        s.m_logFileName.clear();
    }
}

}  // namespace

ParseOutcome ParseCommandLine(int argc, char* argv[], MySettingsCli& settings, std::ostream& out,
                              std::ostream& err, PasswordSource* passwords) {
    // An empty argv or a null argv[0] gives an empty program path for the usage page.
    const char* programPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    PendingValues pending;
    for (int i = 1; i < argc; ++i) {
        if (!ReadArgument(argv[i], programPath, settings, pending, out)) {
            return ParseOutcome::Exit;
        }
    }
    Validate(settings, pending, passwords, err);
    return ParseOutcome::RunBatch;
}
