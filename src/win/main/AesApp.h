#pragma once

#include <QApplication>

// The application object: it runs the main window, and the program ends when
// that window closes. Files and folders on its command line wait in the
// window; when a window of the same user already runs on the display, they
// go to that one instead and this start ends.
class CAesApp : public QApplication {
  public:
    // argc and argv must outlive the application (Qt takes its own options
    // out of them).
    CAesApp(int& argc, char** argv);

    // Shows the main window until it is closed, or hands the command line to
    // the running one; returns the exit status.
    int Run();

  private:
    int& m_argc;
    char** m_argv;
};
