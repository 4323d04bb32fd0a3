#include "win/main/AesApp.h"

#include "win/common/Pictures.h"
#include "win/main/AesDlg.h"

CAesApp::CAesApp(int& argc, char** argv) : QApplication(argc, argv) {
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
    CAesDlg dialog;
    // Not QDialog::exec(): its loop would end at the first of those hides.
    connect(&dialog, &QDialog::finished, this, &QCoreApplication::quit);
    dialog.show();
    exec();
    // The dialog's end saves the settings (or forgets them) and removes the log.
    return 0;
}
