/*
 * Turns the arguments after the program's name into a CommandLine: each argument that is no switch
 * becomes an absolute path in the request, and switches set the action or the modality. Answer
 * prints the help or version text to stdout and returns exit status 0, or nullopt when the window
 * must open. AnswerWithoutWindows runs the parser and Answer on the raw argv before any window
 * exists, and swallows parser errors. ReportCommandLineError prints a refused line's error and the
 * usage line to stderr.
 */
#include "win/launch/CommandLine.h"

#include <cstdio>

#include "engine/base/ErrorHandler.h"
#include "engine/files/DirectoryReader.h"

namespace {

constexpr const char* kUsageLine =
    "Usage: quilldesk [--encrypt | --decrypt | --automatic] [FILE | FOLDER]...\n";

struct ModalitySwitch {
    const char* name;
    int modality;
};
constexpr ModalitySwitch kModalities[] = {
    {"--encrypt", 0},
    {"--decrypt", 1},
    {"--automatic", 2},
};

// The path as the engine would reach it from here, bytes unchanged; as given
// when the current folder cannot be read (the run then reports it).
std::string Absolute(const std::string& path) {
    const std::string full = platform::AbsolutePath(path);
    return full.empty() ? path : full;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    const char* chosenBy = nullptr;
    bool onlyPaths = false;
    for (const std::string& arg : args) {
        // A lone "-" (size 1) is taken as a path, as is every argument once "--" was seen.
        if (onlyPaths || arg.size() < 2 || arg[0] != '-') {
            line.request.paths.push_back(Absolute(arg));
            continue;
        }
        // The "--" itself is not added, so a later "--help" becomes a path.
        if (arg == "--") {
            onlyPaths = true;
        } else if (arg == "--help" || arg == "-h") {
            // Help and version don't stop the loop: the last one wins, and paths are still
            // collected.
            line.action = CommandLine::Action::Help;
        } else if (arg == "--version") {
            line.action = CommandLine::Action::Version;
        } else {
            const ModalitySwitch* found = nullptr;
            // The names are distinct, so at most one entry matches.
            for (const ModalitySwitch& candidate : kModalities) {
                if (arg == candidate.name) {
                    found = &candidate;
                }
            }
            if (found == nullptr) {
                throw ErrorHandler(kUnknownSwitch,
                                   "Switch " + arg + " doesn't match any available one.");
            }
            // Repeating the same switch passes; "--encrypt --decrypt" throws and names --encrypt,
            // the switch that set the modality first.
            if (line.request.modality && *line.request.modality != found->modality) {
                throw ErrorHandler(kUnknownSwitch,
                                   "Switch " + arg + " contradicts " + std::string(chosenBy) + ".");
            }
            line.request.modality = found->modality;
            // Kept with the modality so that a later contradiction can name the switch that chose
            // it.
            chosenBy = found->name;
        }
    }
    return line;
}

std::string UsageText() {
    return std::string(kUsageLine) +
           "Encrypts and decrypts files and folders in place with a password (AES).\n"
           "Drop them onto the window, or name them here: they wait in the window\n"
           "until the password is typed twice and Enter is pressed. When quilldesk\n"
           "already runs on this display, they go to its window.\n"
           "\n"
           "  --encrypt     start with the modality Encryption\n"
           "  --decrypt     start with the modality Decryption\n"
           "  --automatic   start with the modality Automatic (decrypt what is\n"
           "                encrypted with the password, encrypt the rest)\n"
           "  --help        show this help and exit\n"
           "  --version     show the version and exit\n"
           "  --            the arguments that follow are files and folders\n"
           "\n"
           "Without a switch the window keeps the modality it had last.\n";
}

std::string VersionText() {
    return std::string("quilldesk (Quillvane Lite) ") + QV_VERSION + "\n";
}

std::optional<int> AnswerWithoutWindows(int argc, char** argv) {
    try {
        // argv + 1 skips the program's name.
        return Answer(ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc)));
    } catch (const ErrorHandler&) {
        return std::nullopt;  // Qt's own options, or an error the window's start reports
    }
}

std::optional<int> Answer(const CommandLine& line) {
    switch (line.action) {
        case CommandLine::Action::Help:
            std::fputs(UsageText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::fputs(VersionText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Open:
            break;
    }
    // Action::Open: the caller goes on to start the window.
    return std::nullopt;
}

int ReportCommandLineError(const ErrorHandler& error) {
    // The usage line ends with its own line break, so only the error line needs one here.
    std::fprintf(stderr, "%s\n%s", error.ErrorLine().c_str(), kUsageLine);
    return error.m_code;
}
