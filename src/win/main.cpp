#include <cstdio>
#include <cstring>

#include "win/launch/CommandLine.h"
#include "win/launch/PlatformChoice.h"
#include "win/main/AesApp.h"

int main(int argc, char* argv[]) {
    // Answered before any window system is needed.
    if (const auto status = AnswerWithoutWindows(argc, argv)) {
        return *status;
    }
    PlatformArguments arguments(argc, argv);
    CAesApp app(arguments.Count(), arguments.Values());
    return app.Run();
}
