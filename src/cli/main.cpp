/*
 * Parses the arguments into settings, then runs the batch, and turns each failure into a message
 * on standard error and an exit code. Parse errors print their line as it stands, later
 * ErrorHandler lines pass through ShownText, and any other std::exception exits with 1.
 */
#include <exception>
#include <iostream>
#include <string>

#include "cli/Driver.h"
#include "cli/console/BreakSignal.h"
#include "cli/console/PasswordSource.h"
#include "cli/options/CommandLine.h"
#include "engine/base/CoreDumps.h"
#include "engine/base/ErrorHandler.h"
#include "engine/base/ShownText.h"

namespace {

// The shell sees the code's low byte: -26 is 230.
int Fail(const ErrorHandler& error, const std::string& line) {
    std::cerr << "\n" << line << "\n" << std::flush;
    return error.m_code;
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        // Runs first, before the settings can hold a password.
        platform::KeepSecretsOutOfCoreDumps();
        MySettingsCli settings;
        SystemPasswordSource passwords;
        try {
            if (ParseCommandLine(argc, argv, settings, std::cout, std::cerr, &passwords) ==
                ParseOutcome::Exit) {
                return 0;
            }
        } catch (const ErrorHandler& error) {
            // Its line breaks are its own; the argument it names is shown safely already.
            return Fail(error, error.ErrorLine());
        }
        InstallBreakHandlers();
        return RunBatch(settings);
    } catch (const ErrorHandler& error) {
        return Fail(error, ShownText(error.ErrorLine()));
    } catch (const std::exception& error) {
        // The leading line feed puts the message on a fresh line after any partial output.
        std::cerr << "\n>>> ERROR: " << error.what() << "\n" << std::flush;
        return 1;
    }
}
