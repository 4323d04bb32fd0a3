#include <exception>
#include <iostream>

#include "cli/Driver.h"
#include "cli/console/BreakSignal.h"
#include "cli/console/PasswordSource.h"
#include "cli/options/CommandLine.h"
#include "engine/base/ErrorHandler.h"

int main(int argc, char* argv[]) {
    try {
        MySettingsCli settings;
        SystemPasswordSource passwords;
        if (ParseCommandLine(argc, argv, settings, std::cout, std::cerr, &passwords) ==
            ParseOutcome::Exit) {
            return 0;
        }
        InstallBreakHandlers();
        return RunBatch(settings);
    } catch (const ErrorHandler& error) {
        // The shell sees the code's low byte: -26 is 230.
        std::cerr << "\n" << error.ErrorLine() << "\n" << std::flush;
        return error.m_code;
    } catch (const std::exception& error) {
        std::cerr << "\n>>> ERROR: " << error.what() << "\n" << std::flush;
        return 1;
    }
}
