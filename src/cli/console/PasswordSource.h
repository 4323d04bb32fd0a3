#pragma once

#include <iosfwd>

#include "engine/base/SecretString.h"

// The environment variable a script sets to pass the password without "-p",
// out of sight of other users.
constexpr const char* kPasswordVariable = "QUILLCMD_PASSWORD";

// Where the password comes from when "-p" is not given: the environment
// variable, else the person at the terminal.
class PasswordSource {
  public:
    virtual ~PasswordSource() = default;
    // The variable's value into password; false (password untouched) when the
    // variable is not set. An empty value is set.
    virtual bool FromEnvironment(SecretString& password) = 0;
    // Whether there is a terminal to ask.
    virtual bool CanAsk() = 0;
    // Writes prompt to err and reads one line from the terminal, without echo,
    // into password (without its line feed; empty at the end of input, or
    // when echo cannot be turned off).
    virtual void Ask(const char* prompt, std::ostream& err, SecretString& password) = 0;
};

// The process's environment and its standard input.
class SystemPasswordSource : public PasswordSource {
  public:
    // Also overwrites the value in the environment, so that it is read once
    // and no longer shows in /proc/<pid>/environ.
    bool FromEnvironment(SecretString& password) override;
    // Standard input is a terminal.
    bool CanAsk() override;
    // Echo stays off only while the line is read; a signal that ends the
    // program meanwhile turns it back on first.
    void Ask(const char* prompt, std::ostream& err, SecretString& password) override;
};
