/*
 * Starts the program: core dumps are freed of secrets first, and a failure ends with status 1;
 * windowless answers come before any application.
 */
#include <cstdio>
#include <cstring>
#include <iostream>

#include "engine/base/CoreDumps.h"
#include "engine/base/ErrorHandler.h"
#include "win/launch/CommandLine.h"
#include "win/launch/PlatformChoice.h"
#include "win/main/AesApp.h"

int main(int argc, char* argv[]) {
    try {
        platform::KeepSecretsOutOfCoreDumps();
    } catch (const ErrorHandler& error) {
        std::cerr << error.ErrorLine() << '\n';
        return 1;
    }
    // Answered before any window system is needed.
    if (const auto status = AnswerWithoutWindows(argc, argv)) {
        return *status;
    }
    // Declared before app and so destroyed after it, as app keeps the count and values.
    PlatformArguments arguments(argc, argv);
    CAesApp app(arguments.Count(), arguments.Values());
    return app.Run();
}
