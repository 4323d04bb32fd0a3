#pragma once

#include <iosfwd>
#include <string>

#include "cli/options/MySettingsCli.h"

class PasswordSource;

// What the program does after a successful parse.
enum class ParseOutcome {
    RunBatch,  // settings are valid: process the files
    Exit,      // the usage page, the version line or the settings report was shown: exit 0
};

// Fills settings (built with its defaults) from argv[1..argc-1], then checks
// it. Warnings for out-of-range values go to err and the run goes on with the
// default; "-i" writes the settings report, "-h" the usage page and
// "--version" the version line to out.
// The bytes of the password argument are overwritten in argv once copied,
// so that the process list no longer shows them. Without "-p", the password
// comes from passwords (when given): its environment variable, else the
// terminal, asked twice to encrypt (prompts on err).
// Raises ErrorHandler (codes -22, -26, -27, -50..-53, -60..-64) on a fatal
// error; -27 when the two passwords typed differ. Its message is shown as it
// stands: the argument it names is in it as ShownName shows it.
ParseOutcome ParseCommandLine(int argc, char* argv[], MySettingsCli& settings, std::ostream& out,
                              std::ostream& err, PasswordSource* passwords = nullptr);

// The usage page; only the part of programPath after its last '/' is shown,
// and the default log is named in the user's temporary folder.
void PrintUsage(const std::string& programPath, std::ostream& out);

// "quillcmd (Quillvane Lite) <version>" on one line.
void PrintVersion(std::ostream& out);

// The settings report followed by the library information.
void PrintSettings(const MySettingsCli& settings, std::ostream& out);

// Name, run-time version and copyright of each linked library.
void PrintLibraryInfo(std::ostream& out);
