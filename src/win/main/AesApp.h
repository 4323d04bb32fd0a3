#pragma once

#include <QApplication>

// The application object: it runs the main window, and the program ends when
// that window closes. It reads no command line of its own.
class CAesApp : public QApplication {
  public:
    CAesApp(int& argc, char** argv);

    // Shows the main window until it is closed; returns the exit status.
    int Run();
};
