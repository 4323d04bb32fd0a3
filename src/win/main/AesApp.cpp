#include "win/main/AesApp.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "engine/base/ErrorHandler.h"
#include "win/common/Pictures.h"
#include "win/launch/CommandLine.h"
#include "win/launch/SingleInstance.h"
#include "win/main/AesDlg.h"

namespace {

// How long a start waits for a running window that does not answer yet.
constexpr std::chrono::milliseconds kHandOverPatience{10000};

// The single instance of this user on this display, claimed for request;
// null when the request was handed over (handedOver) or when this start
// has to run alone.
std::unique_ptr<SingleInstance> ClaimWindow(const StartRequest& request, bool& handedOver) {
    handedOver = false;
    std::string why;
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    const auto place =
        PrepareInstancePlace(runtimeDir != nullptr ? runtimeDir : "",
                             DisplayName(QGuiApplication::platformName().toStdString()), why);
    std::unique_ptr<SingleInstance> instance;
    if (place) {
        instance = std::make_unique<SingleInstance>(*place);
        switch (instance->Claim(request, kHandOverPatience, why)) {
            case SingleInstance::Outcome::Primary:
                return instance;
            case SingleInstance::Outcome::HandedOver:
                handedOver = true;
                return nullptr;
            case SingleInstance::Outcome::Alone:
                break;
        }
    }
    std::cerr << "quilldesk: " << why << "; this window runs on its own\n";
    return nullptr;
}

}  // namespace

CAesApp::CAesApp(int& argc, char** argv) : QApplication(argc, argv), m_argc(argc), m_argv(argv) {
    setOrganizationName(QStringLiteral("Quillvane Solutions"));
    setApplicationName(QStringLiteral("Quillvane Lite"));
    setApplicationVersion(QStringLiteral(QV_VERSION));
    setWindowIcon(ProgramIcon());
    // Ties the window to the installed desktop entry and its icon (Wayland).
    setDesktopFileName(QStringLiteral("quillvane-lite"));
    // The window hides for a moment whenever it changes its frame (compact
    // mode); only its end ends the program.
    setQuitOnLastWindowClosed(false);
}

int CAesApp::Run() {
    // Read from argv, byte for byte: arguments() would decode the names.
    CommandLine line;
    try {
        line = ParseCommandLine(std::vector<std::string>(m_argv + 1, m_argv + m_argc));
    } catch (const ErrorHandler& error) {
        return ReportCommandLineError(error);
    }
    if (const auto status = Answer(line)) {
        return *status;
    }
    bool handedOver = false;
    std::unique_ptr<SingleInstance> instance = ClaimWindow(line.request, handedOver);
    if (handedOver) {
        return 0;
    }

    CAesDlg dialog;
    if (instance != nullptr) {
        connect(instance.get(), &SingleInstance::Requested, &dialog,
                [&dialog](const StartRequest& request) {
                    dialog.TakeStartRequest(request);
                    dialog.BringToFront();
                });
        // From the window's end on, a later start waits and opens its own.
        connect(&dialog, &QDialog::finished, instance.get(), &SingleInstance::StopListening);
    }
    // Not QDialog::exec(): its loop would end at the first of those hides.
    connect(&dialog, &QDialog::finished, this, &QCoreApplication::quit);
    dialog.TakeStartRequest(line.request);
    dialog.show();
    exec();
    // The dialog's end saves the settings (or forgets them) and removes the log.
    return 0;
}
