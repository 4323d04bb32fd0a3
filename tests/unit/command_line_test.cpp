/*
 * Tests the command-line parser by handing it a writable argv built from word lists and capturing
 * what it writes to its output and error streams. Parse returns the settings, the outcome and both
 * streams, while ParseError expects an ErrorHandler and checks that nothing was written before it.
 * Cases cover switch words and case, values left pending for a later argument, number parsing, the
 * order of the checks and warnings after the loop, the pages that end the run, and the wiping of
 * the password in argv. FakePasswords stands in for the environment and the terminal so the
 * sources used without -p can be tested; the last test uses the real environment through
 * SystemPasswordSource.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/console/PasswordSource.h"
#include "cli/options/CommandLine.h"
#include "engine/base/ErrorHandler.h"
#include "engine/files/Platform.h"

namespace {

// Suffix the parser appends to every fatal error message, so expected messages end with it.
const std::string kEnding = "\n\nUnable to continue. (Type -? or -h to get help)";

// A writable argv, as main() receives it (the parser overwrites the password).
class Arguments {
  public:
    // Prepends a program path as argv[0]. Pointers are taken only after every string is stored, so
    // the vector no longer reallocates and each pointer stays valid; the list ends with a null as
    // main's argv does.
    Arguments(std::initializer_list<std::string> words) {
        m_storage.emplace_back("/usr/bin/quillcmd");
        m_storage.insert(m_storage.end(), words.begin(), words.end());
        for (std::string& word : m_storage) {
            m_pointers.push_back(word.data());
        }
        m_pointers.push_back(nullptr);
    }
    // Counts argv[0], so one word gives 2.
    int argc() const { return static_cast<int>(m_storage.size()); }
    char** argv() { return m_pointers.data(); }
    const std::string& operator[](size_t i) const { return m_storage[i]; }

  private:
    std::vector<std::string> m_storage;
    std::vector<char*> m_pointers;
};

struct Parsed {
    MySettingsCli settings;
    ParseOutcome outcome = ParseOutcome::RunBatch;
    std::string out;
    std::string err;
};

// Only the outcome comes back from the parser; an ErrorHandler leaves Parse and fails the calling
// test.
Parsed Parse(std::initializer_list<std::string> words) {
    Arguments arguments(words);
    Parsed parsed;
    std::ostringstream out, err;
    parsed.outcome =
        ParseCommandLine(arguments.argc(), arguments.argv(), parsed.settings, out, err);
    parsed.out = out.str();
    parsed.err = err.str();
    return parsed;
}

// The ErrorHandler the parse raises, with nothing written to either stream.
ErrorHandler ParseError(std::initializer_list<std::string> words) {
    Arguments arguments(words);
    MySettingsCli settings;
    std::ostringstream out, err;
    try {
        ParseCommandLine(arguments.argc(), arguments.argv(), settings, out, err);
    } catch (const ErrorHandler& error) {
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), "");
        return error;
    }
    ADD_FAILURE() << "no error raised";
    // Reached only after the failure is already recorded; code 0 matches no expected error code.
    return ErrorHandler(0, "");
}

TEST(CommandLine, EverySwitchSetsItsField) {
    // Each value follows its switch; -k 192 and -b 128 are given in bits and stored in bytes, 24
    // and 16.
    const Parsed p = Parse({"a",   "-w",          "-e",    "-n",      "-d",
                            "-cs", "-r",          "-a",    "-s",      "-q",
                            "-lx", "-wl",         "7",     "-cl",     "9",
                            "-cx", "*.mp3 *.ogg", "-p",    "Secret!", "-v",
                            "4",   "-lv",         "1",     "-lo",     "/var/log/q.txt",
                            "-k",  "192",         "-b",    "128",     "-m",
                            "ofb", "-cf",         "bzip2", "folder"});
    const MySettingsCli& s = p.settings;
    EXPECT_EQ(p.outcome, ParseOutcome::RunBatch);
    EXPECT_EQ(s.m_modality, Modality::Automatic);
    EXPECT_TRUE(s.m_wiping);
    EXPECT_FALSE(s.m_changeExtension);
    EXPECT_TRUE(s.m_nameMangling);
    EXPECT_FALSE(s.m_deleteOriginal);
    EXPECT_TRUE(s.m_exclusionCaseSensitive);
    EXPECT_TRUE(s.m_recursive);
    EXPECT_TRUE(s.m_forceNormalAttribute);
    EXPECT_TRUE(s.m_caseSensitive);
    EXPECT_FALSE(s.m_verbose);
    EXPECT_FALSE(s.m_logging);
    EXPECT_EQ(s.m_wipingPasses, 7);
    EXPECT_EQ(s.m_compressionLevel, 9);
    EXPECT_EQ(s.m_exclusionList, "*.mp3 *.ogg");
    // The password is read through View, the only way the tests read a SecretString.
    EXPECT_EQ(s.m_password.View(), "Secret!");
    EXPECT_EQ(s.m_verboseLevel, 4);
    EXPECT_EQ(s.m_logVerboseLevel, 1);
    EXPECT_EQ(s.m_logFileName, "");  // -lx empties it after the parse
    EXPECT_EQ(s.m_keyLength, 24);
    EXPECT_EQ(s.m_blockSize, 16);
    EXPECT_EQ(s.m_operationMode, OperationMode::OFB);
    EXPECT_EQ(s.m_compressionEngine, CompressionEngine::Bzip2);
    EXPECT_EQ(s.m_fileNames, std::vector<std::string>{"folder"});
    EXPECT_EQ(p.err, "");
}

TEST(CommandLine, FixedValuesAreMappedAndCaseInsensitive) {
    struct Case {
        std::string switchWord, value;
        int32_t MySettingsCli::*field;
        int32_t expected;
    };
    const Case cases[] = {
        {"-k", "128", &MySettingsCli::m_keyLength, 16},
        {"-K", "256", &MySettingsCli::m_keyLength, 32},
        {"-m", "ECB", &MySettingsCli::m_operationMode, OperationMode::ECB},
        {"-M", "Cfb", &MySettingsCli::m_operationMode, OperationMode::CFB},
        {"-m", "cbc", &MySettingsCli::m_operationMode, OperationMode::CBC},
        {"-cf", "GZIP", &MySettingsCli::m_compressionEngine, CompressionEngine::Gzip},
        {"-CF", "Null", &MySettingsCli::m_compressionEngine, CompressionEngine::Null},
    };
    // The base words set -cf, -k and -m first, so the case's switch, given last, has to override
    // them; a case equal to its base value still checks the mapping and the case folding.
    for (const Case& c : cases) {
        const Parsed p =
            Parse({"-p", "pw", "-cf", "gzip", "-k", "192", "-m", "ofb", c.switchWord, c.value});
        EXPECT_EQ(p.settings.*c.field, c.expected) << c.switchWord << " " << c.value;
    }
}

TEST(CommandLine, WordsMatchWholeArgumentsRegardlessOfCase) {
    // E, -W, -Lx, -CS and -P are accepted in any case.
    const Parsed p = Parse({"E", "-W", "-Lx", "-CS", "-P", "pw", "ee", "x"});
    EXPECT_EQ(p.settings.m_modality, Modality::Encryption);
    EXPECT_TRUE(p.settings.m_wiping);
    EXPECT_FALSE(p.settings.m_logging);
    EXPECT_TRUE(p.settings.m_exclusionCaseSensitive);
    // "ee" is no command word but a pattern.
    EXPECT_EQ(p.settings.m_fileNames, (std::vector<std::string>{"ee", "x"}));

    EXPECT_EQ(ParseError({"-p", "pw", "-ee"}).m_code, kUnknownSwitch);
    EXPECT_EQ(ParseError({"-p", "pw", "-m", "cbcx"}).m_code, kBadOperationMode);
    EXPECT_EQ(ParseError({"-p", "pw", "-k", "1280"}).m_code, kBadKeyLength);
}

TEST(CommandLine, LastCommandWordWinsAndBarePatternsAreAllKept) {
    // The command words e and D are taken wherever they stand and D, coming later, decides; the
    // duplicate a.txt is kept twice.
    const Parsed p = Parse({"a.txt", "e", "-p", "pw", "b.txt", "D", "c d.txt", "a.txt"});
    EXPECT_EQ(p.settings.m_modality, Modality::Decryption);
    EXPECT_EQ(p.settings.m_fileNames,
              (std::vector<std::string>{"a.txt", "b.txt", "c d.txt", "a.txt"}));
}

TEST(CommandLine, NumbersAreTheLeadingDigits) {
    // Only the leading digits count: 7x gives 7, 2.9 gives 2 and 04 gives 4.
    EXPECT_EQ(Parse({"-p", "pw", "-cl", "7x"}).settings.m_compressionLevel, 7);
    EXPECT_EQ(Parse({"-p", "pw", "-v", "2.9"}).settings.m_verboseLevel, 2);
    EXPECT_EQ(Parse({"-p", "pw", "-lv", "04"}).settings.m_logVerboseLevel, 4);
    EXPECT_EQ(Parse({"-p", "pw", "-wl", "100"}).settings.m_wipingPasses, 100);  // no upper limit
    // Too large for 32 bits: the largest value, never a wrapped small or negative one.
    EXPECT_EQ(Parse({"-p", "pw", "-wl", "99999999999999999999"}).settings.m_wipingPasses,
              std::numeric_limits<int32_t>::max());
    // 4294967301 is 2^32 + 5, so a 32-bit wrap would give 5; the parse saturates instead, the
    // level is out of range and the warning forces the default, which is also 5, so the warning
    // proves the path.
    const Parsed huge = Parse({"-p", "pw", "-cl", "4294967301"});
    EXPECT_EQ(huge.settings.m_compressionLevel, 5);
    EXPECT_NE(huge.err.find("WARNING(-11)"), std::string::npos);
}

TEST(CommandLine, PendingValuesWaitForTheirStep) {
    // "4" reaches the wiping step first; the compression level takes the next.
    const Parsed both = Parse({"-cl", "-wl", "4", "7", "-p", "pw"});
    EXPECT_EQ(both.settings.m_wipingPasses, 4);
    EXPECT_EQ(both.settings.m_compressionLevel, 7);
    EXPECT_TRUE(both.settings.m_fileNames.empty());

    // -r is a switch, not a value, so the pending password skips it and takes word.
    const Parsed recursion = Parse({"-p", "-r", "word"});
    EXPECT_TRUE(recursion.settings.m_recursive);
    EXPECT_EQ(recursion.settings.m_password.View(), "word");

    // A command word is likewise no value: e sets the modality and word still becomes the
    // password.
    const Parsed command = Parse({"-p", "e", "word"});
    EXPECT_EQ(command.settings.m_modality, Modality::Encryption);
    EXPECT_EQ(command.settings.m_password.View(), "word");

    // Steps after the value steps are taken as values: "-h" is the password
    // and "-i" the log file name, and neither ends the run.
    const Parsed help = Parse({"-p", "-h", "-lo", "-i"});
    EXPECT_EQ(help.outcome, ParseOutcome::RunBatch);
    EXPECT_EQ(help.settings.m_password.View(), "-h");
    EXPECT_EQ(help.settings.m_logFileName, "-i");
    EXPECT_EQ(help.out, "");

    // A value still pending at the end is dropped without a word.
    const Parsed dropped = Parse({"-p", "pw", "-cl"});
    EXPECT_EQ(dropped.settings.m_compressionLevel, 5);
    EXPECT_EQ(dropped.err, "");
}

TEST(CommandLine, PasswordLengthInBytes) {
    // The limit counts bytes: exactly 32 pass, 33 fail.
    EXPECT_EQ(Parse({"-p", std::string(32, 'x')}).settings.m_password.size(), 32u);

    const ErrorHandler tooLong = ParseError({"-p", std::string(33, 'x')});
    EXPECT_EQ(tooLong.m_code, kPasswordTooLong);
    EXPECT_EQ(tooLong.m_message, "Password exceeds 32 bytes (-p)." + kEnding);

    // Seventeen two-byte characters are 34 bytes, so they fail even though 17 characters are fewer
    // than 32.
    std::string accents;
    for (int i = 0; i < 17; ++i) {
        accents += "\xc3\xa9";  // 17 characters, 34 bytes
    }
    EXPECT_EQ(ParseError({"-p", accents}).m_code, kPasswordTooLong);
}

TEST(CommandLine, PasswordArgumentIsOverwritten) {
    Arguments arguments({"e", "-p", "hunter2", "file"});
    MySettingsCli settings;
    std::ostringstream out, err;
    ParseCommandLine(arguments.argc(), arguments.argv(), settings, out, err);
    EXPECT_EQ(settings.m_password.View(), "hunter2");
    // argv[3] held the password; its seven bytes are now zero while the neighbouring arguments
    // keep their text.
    EXPECT_EQ(std::string(arguments.argv()[3], 7), std::string(7, '\0'));
    EXPECT_STREQ(arguments.argv()[4], "file");
    EXPECT_STREQ(arguments.argv()[2], "-p");
}

TEST(CommandLine, FirstFatalErrorEndsTheParse) {
    // -k 512 fails at once, so -b 256 and -X are never reached.
    const ErrorHandler error = ParseError({"-k", "512", "-b", "256", "-X"});
    EXPECT_EQ(error.m_code, kBadKeyLength);
    EXPECT_EQ(error.m_message,
              "Aes key length parameter (-k) doesn't match any available." + kEnding);
    // The password checks come after the loop: a bad switch is reported first.
    EXPECT_EQ(ParseError({"-X", "-p"}).m_code, kUnknownSwitch);
    // Nothing after "-i" is read, not even a bad switch.
    EXPECT_EQ(Parse({"-i", "-X"}).outcome, ParseOutcome::Exit);
}

TEST(CommandLine, ChecksAfterTheLoopInOrder) {
    // A pending password wins over an empty one, and both over every warning.
    EXPECT_EQ(ParseError({"-cl", "0", "-p"}).m_message,
              "Missing password parameter (-p)." + kEnding);
    EXPECT_EQ(ParseError({"-cl", "0"}).m_message,
              "Missing valid password parameter (-p)." + kEnding);
    EXPECT_EQ(ParseError({}).m_code, kMissingPassword);

    // Every value here is out of range or missing, and the warnings come out in a fixed order
    // unlike the order of the arguments: compression, log name, verbose, log verbose, wiping.
    const Parsed p = Parse({"-p", "pw", "-wl", "0", "-lv", "9", "-v", "0", "-cl", "10", "-lo"});
    // The default log name is aeslog.txt in the platform's temporary directory.
    const std::string defaultLog = platform::GetTempDirectory() + "aeslog.txt";
    EXPECT_EQ(p.err,
              "\n>>> WARNING(-11): Compression level parameter (-cl) is out of range.\n"
              "Force compression level to default, i.e. 5\n"
              "\n>>> WARNING(-8): Missing log filename parameter (-lo).\n"
              "Force log filename to default, i.e. " +
                  defaultLog +
                  "\n"
                  "\n>>> WARNING(-10): Verbose level parameter (-v) is out of range.\n"
                  "Force verbose level parameter to default, i.e. 3\n"
                  "\n>>> WARNING(-10): Verbose log level parameter (-lv) is out of range.\n"
                  "Force log verbose level parameter to default, i.e. 2\n"
                  "\n>>> WARNING(-13): Wiping level parameter (-wl) is out of range.\n"
                  "Force wiping level parameter to default, i.e. 3\n");
    EXPECT_EQ(p.outcome, ParseOutcome::RunBatch);
    EXPECT_EQ(p.settings.m_compressionLevel, 5);
    EXPECT_EQ(p.settings.m_verboseLevel, 3);
    EXPECT_EQ(p.settings.m_logVerboseLevel, 2);
    EXPECT_EQ(p.settings.m_wipingPasses, 3);
    EXPECT_EQ(p.settings.m_logFileName, defaultLog);
}

TEST(CommandLine, MissingLogNameNamesTheEarlierOne) {
    // A second -lo without a value falls back to the name set earlier, not to the
    // temporary-directory default.
    const Parsed p = Parse({"-p", "pw", "-lo", "/srv/q.log", "-lo"});
    EXPECT_EQ(p.err,
              "\n>>> WARNING(-8): Missing log filename parameter (-lo).\n"
              "Force log filename to default, i.e. /srv/q.log\n");
    EXPECT_EQ(p.settings.m_logFileName, "/srv/q.log");
}

TEST(CommandLine, InformationPagesEndTheRun) {
    for (const char* word : {"-?", "-h", "-H", "--help", "--HELP"}) {
        // -X would be an unknown switch, so an Exit outcome with nothing raised shows the parse
        // stopped at the page word.
        const Parsed p = Parse({word, "-X"});
        EXPECT_EQ(p.outcome, ParseOutcome::Exit) << word;
        EXPECT_NE(p.out.find("\nUsage: quillcmd [commmand] <switch(es)> [file|folder]\n"),
                  std::string::npos)
            << word;
    }
    // The report shows the record before any check: the empty password, the
    // out-of-range level and the log name that -lx would empty.
    const Parsed report = Parse({"-cl", "0", "-lx", "-I"});
    EXPECT_EQ(report.outcome, ParseOutcome::Exit);
    EXPECT_EQ(report.err, "");
    EXPECT_NE(report.out.find("\nAes password complexity = not available\n"), std::string::npos);
    EXPECT_NE(report.out.find("\nCompression level = 0\n"), std::string::npos);
    EXPECT_NE(report.out.find("\nLog filename = " + platform::GetTempDirectory() + "aeslog.txt\n"),
              std::string::npos);
}

TEST(CommandLine, VersionLineEndsTheRun) {
    for (const char* word : {"--version", "--VERSION"}) {
        // Nothing after it is read, and the password is not asked for.
        const Parsed p = Parse({"e", word, "-X"});
        EXPECT_EQ(p.outcome, ParseOutcome::Exit) << word;
        EXPECT_EQ(p.out, "quillcmd (Quillvane Lite) " QV_VERSION "\n") << word;
        EXPECT_EQ(p.err, "") << word;
    }
    // Like "-h", it is a value where one is pending.
    const Parsed password = Parse({"-p", "--version"});
    EXPECT_EQ(password.outcome, ParseOutcome::RunBatch);
    EXPECT_EQ(password.settings.m_password.View(), "--version");
    EXPECT_EQ(password.out, "");
    // Only the whole word: "-version" and "--versions" are unknown switches.
    EXPECT_EQ(ParseError({"-version"}).m_code, kUnknownSwitch);
    EXPECT_EQ(ParseError({"--versions"}).m_code, kUnknownSwitch);
}

TEST(CommandLine, ReportShowsPatternsInOrder) {
    // With no patterns the report shows *; given patterns are joined by spaces in the order given.
    MySettingsCli settings;
    std::ostringstream none, several;
    PrintSettings(settings, none);
    EXPECT_NE(none.str().find("\nFilename = *\n"), std::string::npos);
    settings.m_fileNames = {"b.txt", "a.txt", "docs"};
    PrintSettings(settings, several);
    EXPECT_NE(several.str().find("\nFilename = b.txt a.txt docs\n"), std::string::npos);
}

TEST(CommandLine, ReportWordsForOutOfRangeValues) {
    MySettingsCli settings;
    // Each field is set just past the values it knows, and the report prints Unknown instead of
    // raising an error.
    settings.m_modality = 3;
    settings.m_keyLength = 20;
    settings.m_operationMode = 4;
    settings.m_compressionEngine = 3;
    std::ostringstream out;
    PrintSettings(settings, out);
    for (const char* line :
         {"\nQuillvane modality = Unknown\n", "\nAes keylen = Unknown\n",
          "\nAes operation mode = Unknown\n", "\nCompression engine = Unknown\n"}) {
        EXPECT_NE(out.str().find(line), std::string::npos) << line;
    }
}

TEST(CommandLine, UsageShowsOnlyTheProgramName) {
    std::ostringstream out;
    // Only the last path component of argv[0] appears in the usage line.
    PrintUsage("/opt/quill/bin/qc", out);
    EXPECT_NE(out.str().find("\nUsage: qc [commmand] <switch(es)> [file|folder]\n"),
              std::string::npos);
    // The variable's line follows the "-p" line.
    EXPECT_NE(out.str().find("\n   -p <password> Set password (max 32 bytes)\n"
                             "   QUILLCMD_PASSWORD  Environment variable read when -p is not "
                             "given\n   -k <key>"),
              std::string::npos);
}

// --- the password without "-p" ---------------------------------------------------------------

// An environment and a terminal under the test's control.
class FakePasswords : public PasswordSource {
  public:
    // An unset optional means no variable; a set one, even empty, is copied and reported as found.
    bool FromEnvironment(SecretString& password) override {
        if (!environment) {
            return false;
        }
        password.Assign(*environment);
        return true;
    }
    // Decides whether the parser may prompt at all.
    bool CanAsk() override { return terminal; }
    // Writes the prompt to err as a terminal would, then answers with the next entry of answers;
    // at() throws when asked more often than answers allow, which fails the test.
    void Ask(const char* prompt, std::ostream& err, SecretString& password) override {
        err << prompt;
        password.Assign(answers.at(prompts.size()));
        // Pushed after the lookup, so prompts.size() always indexes the next unused answer.
        prompts.emplace_back(prompt);
    }

    std::optional<std::string> environment;
    bool terminal = false;
    std::vector<std::string> answers;  // typed at each prompt, in order
    std::vector<std::string> prompts;
};

struct ParsedWith {
    std::string password;
    int32_t code = 0;  // 0 when the parse succeeded
    std::string message;
    std::string err;
};

// Unlike Parse, catches the ErrorHandler and keeps its code and message, so one loop can check
// both outcomes; the password is read only on success.
ParsedWith ParseWith(FakePasswords& passwords, std::initializer_list<std::string> words) {
    Arguments arguments(words);
    MySettingsCli settings;
    std::ostringstream out, err;
    ParsedWith parsed;
    try {
        ParseCommandLine(arguments.argc(), arguments.argv(), settings, out, err, &passwords);
        parsed.password = std::string(settings.m_password.View());
    } catch (const ErrorHandler& error) {
        parsed.code = error.m_code;
        parsed.message = error.m_message;
    }
    parsed.err = err.str();
    return parsed;
}

TEST(PasswordWithoutSwitch, EnvironmentFollowsTheRulesOfDashP) {
    // The environment value gets the same checks as -p: 32 bytes pass, 33 are too long, and empty
    // is missing.
    const struct {
        const char* value;
        int32_t code;
        const char* message;
    } cases[] = {
        {"env secret", 0, ""},
        {"12345678901234567890123456789012", 0, ""},
        {"", kMissingPassword, "Missing valid password parameter (-p)."},
        {"123456789012345678901234567890123", kPasswordTooLong, "Password exceeds 32 bytes (-p)."},
    };
    for (const auto& c : cases) {
        FakePasswords passwords;
        passwords.environment = c.value;
        passwords.terminal = true;  // never asked: the variable is set
        const ParsedWith parsed = ParseWith(passwords, {"e", "file"});
        EXPECT_EQ(parsed.code, c.code) << c.value;
        if (c.code == 0) {
            EXPECT_EQ(parsed.password, c.value);
        } else {
            EXPECT_EQ(parsed.message, c.message + kEnding) << c.value;
        }
        EXPECT_TRUE(passwords.prompts.empty());
    }
}

TEST(PasswordWithoutSwitch, DashPWinsOverEveryOtherSource) {
    FakePasswords passwords;
    passwords.environment = "from env";
    passwords.terminal = true;
    EXPECT_EQ(ParseWith(passwords, {"-p", "from argv"}).password, "from argv");
    // Given empty or left pending, "-p" is an error, not a reason to look elsewhere.
    EXPECT_EQ(ParseWith(passwords, {"-p", ""}).message,
              "Missing valid password parameter (-p)." + kEnding);
    EXPECT_EQ(ParseWith(passwords, {"e", "-p"}).message,
              "Missing password parameter (-p)." + kEnding);
    EXPECT_TRUE(passwords.prompts.empty());
}

// Decryption asks once; encryption and a (automatic) ask twice and compare the two answers.
TEST(PasswordWithoutSwitch, TerminalAsksOnceToDecryptAndTwiceOtherwise) {
    const struct {
        const char* command;
        std::vector<std::string> answers;
        std::vector<std::string> prompts;
        int32_t code;
    } cases[] = {
        {"d", {"typed"}, {"Password: "}, 0},
        {"e", {"typed", "typed"}, {"Password: ", "Repeat password: "}, 0},
        {"a", {"typed", "typed"}, {"Password: ", "Repeat password: "}, 0},
        {"e", {"typed", "typo"}, {"Password: ", "Repeat password: "}, kPasswordMismatch},
        {"a", {"typed", ""}, {"Password: ", "Repeat password: "}, kPasswordMismatch},
        // Nothing to repeat when the first answer is refused anyway.
        {"e", {""}, {"Password: "}, kMissingPassword},
        {"e", {std::string(33, 'x')}, {"Password: "}, kPasswordTooLong},
    };
    for (const auto& c : cases) {
        FakePasswords passwords;
        passwords.terminal = true;
        passwords.answers = c.answers;
        // -cl 0 forces a compression warning, used below to check that the prompts are written
        // before it.
        const ParsedWith parsed = ParseWith(passwords, {c.command, "-cl", "0"});
        // The last answer labels which case failed.
        EXPECT_EQ(parsed.code, c.code) << c.command << " " << c.answers.back();
        EXPECT_EQ(passwords.prompts, c.prompts) << c.command;
        if (c.code == 0) {
            EXPECT_EQ(parsed.password, "typed");
            // The prompts come before the warnings, on the same stream.
            EXPECT_TRUE(parsed.err.starts_with(c.prompts.size() == 1
                                                   ? "Password: \n>>> WARNING(-11)"
                                                   : "Password: Repeat password: \n>>> WARNING"))
                << parsed.err;
        }
        if (c.code == kPasswordMismatch) {
            EXPECT_EQ(parsed.message, "The two passwords typed differ." + kEnding);
        }
    }
}

TEST(PasswordWithoutSwitch, WithoutVariableOrTerminalItIsMissing) {
    FakePasswords passwords;
    // Neither an environment value nor a terminal is available, so no source yields a password.
    const ParsedWith parsed = ParseWith(passwords, {"e", "file"});
    EXPECT_EQ(parsed.code, kMissingPassword);
    EXPECT_EQ(parsed.message, "Missing valid password parameter (-p)." + kEnding);
}

TEST(PasswordWithoutSwitch, InformationPagesNeedNoPassword) {
    for (const char* word : {"-i", "-h"}) {
        FakePasswords passwords;
        passwords.terminal = true;  // Ask would throw: no answers
        Arguments arguments({"e", word});
        MySettingsCli settings;
        std::ostringstream out, err;
        EXPECT_EQ(
            ParseCommandLine(arguments.argc(), arguments.argv(), settings, out, err, &passwords),
            ParseOutcome::Exit);
        EXPECT_TRUE(passwords.prompts.empty());
    }
}

TEST(PasswordWithoutSwitch, SystemSourceReadsTheVariableOnceAndWipesIt) {
    SystemPasswordSource system;
    SecretString password;
    // Works on the real process environment, so the variable is cleared at the start and at the
    // end.
    unsetenv(kPasswordVariable);
    EXPECT_FALSE(system.FromEnvironment(password));
    EXPECT_TRUE(password.empty());

    setenv(kPasswordVariable, "from the environment", 1);
    // The return value tells set from unset, so an empty password after a false return only means
    // nothing was found.
    ASSERT_TRUE(system.FromEnvironment(password));
    EXPECT_EQ(password.View(), "from the environment");
    // The environment keeps the variable, but no longer its bytes.
    const char* left = std::getenv(kPasswordVariable);
    ASSERT_NE(left, nullptr);
    EXPECT_STREQ(left, "");
    unsetenv(kPasswordVariable);
}

}  // namespace
