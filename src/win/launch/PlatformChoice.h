#pragma once

#include <optional>
#include <string>
#include <vector>

// The window system quilldesk asks Qt for. Its window has to stay on top
// and keep its place while files are dragged onto it from a file manager,
// which a native Wayland window cannot do; through XWayland it can. So in a
// Wayland session that has an X server as well (DISPLAY), and unless the
// user chose a platform, it asks for X11, and for Wayland should the X
// server refuse it.

// What the choice depends on, as the environment has it (empty when unset).
struct SessionEnvironment {
    std::string qtPlatform;      // QT_QPA_PLATFORM: the user's choice
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string sessionType;     // XDG_SESSION_TYPE
    std::string display;         // DISPLAY: an X server, XWayland in a Wayland session

    static SessionEnvironment Current();
};

// The platforms to ask for, in Qt's notation ("xcb;wayland"), or nullopt to
// leave the choice to Qt. args: the arguments after the program's name,
// where "-platform" (or "--platform") is the user's choice too.
std::optional<std::string> PreferredPlatform(const SessionEnvironment& session,
                                             const std::vector<std::string>& args);

// The program's arguments as the application is to get them: with
// "-platform" and the preferred platforms after the program's name when
// there are some, else unchanged.
class PlatformArguments {
  public:
    // argv: argc arguments that outlive this object.
    PlatformArguments(int argc, char** argv);
    PlatformArguments(const PlatformArguments&) = delete;
    PlatformArguments& operator=(const PlatformArguments&) = delete;

    // For QApplication, which takes its own options out of them.
    int& Count() { return m_count; }
    char** Values() { return m_values.data(); }

  private:
    std::string m_switch = "-platform";
    std::string m_platform;
    std::vector<char*> m_values;  // ends with a null pointer, as argv does
    int m_count = 0;
};
