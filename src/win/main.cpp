#include <cstdio>
#include <cstring>
#include <iostream>

#include "engine/base/CoreDumps.h"
#include "engine/base/ErrorHandler.h"
#include "win/main/AesApp.h"

int main(int argc, char* argv[]) {
    try {
        platform::KeepSecretsOutOfCoreDumps();
    } catch (const ErrorHandler& error) {
        std::cerr << error.ErrorLine() << '\n';
        return 1;
    }
    // Answered before any window system is needed.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quilldesk (Quillvane Lite) %s\n", QV_VERSION);
        return 0;
    }
    CAesApp app(argc, argv);
    return app.Run();
}
