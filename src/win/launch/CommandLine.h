#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win/launch/StartRequest.h"

class ErrorHandler;

// quilldesk [--encrypt | --decrypt | --automatic] [FILE | FOLDER]...
struct CommandLine {
    enum class Action { Open, Help, Version };
    Action action = Action::Open;
    StartRequest request;
};

// Reads the arguments after the program's name, once Qt has taken its own
// options. Each one that is no switch (and each after "--") is a file or
// folder, made absolute against the current folder and otherwise kept byte
// for byte. Raises ErrorHandler(-60) for an unknown switch, or for two
// switches that choose different modalities.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The page --help prints, and the line --version prints.
std::string UsageText();
std::string VersionText();

// --help and --version: prints the text and returns the exit status.
// nullopt when the command line asks for the window.
std::optional<int> Answer(const CommandLine& line);

// Answers --help and --version before any window system is needed. nullopt
// for everything else, also for a command line the parser refuses (it may
// hold Qt's own options, which only the application takes away).
std::optional<int> AnswerWithoutWindows(int argc, char** argv);

// Prints the error and the usage line for a refused command line; returns
// the exit status (the error's code, as quillcmd ends).
int ReportCommandLineError(const ErrorHandler& error);
