/*
 * Decides whether to ask Qt for "xcb;wayland" and, if so, puts "-platform" and that value right
 * after the program name in a copy of argv for QApplication. PreferredPlatform reads only the
 * session variables and the arguments; PlatformArguments applies its answer.
 */
#include "win/launch/PlatformChoice.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

SessionEnvironment SessionEnvironment::Current() {
    return {Variable("QT_QPA_PLATFORM"), Variable("WAYLAND_DISPLAY"), Variable("XDG_SESSION_TYPE"),
            Variable("DISPLAY")};
}

std::optional<std::string> PreferredPlatform(const SessionEnvironment& session,
                                             const std::vector<std::string>& args) {
    // Qt reads its options anywhere on the line, with one dash or two.
    const bool platformGiven = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        return arg == "-platform" || arg == "--platform";
    });
    if (!session.qtPlatform.empty() || platformGiven) {
        return std::nullopt;
    }
    const bool wayland = !session.waylandDisplay.empty() || session.sessionType == "wayland";
    // Example: WAYLAND_DISPLAY "wayland-0" with DISPLAY ":0" gets "xcb;wayland"; the same without
    // DISPLAY gets nullopt.
    if (!wayland || session.display.empty()) {
        return std::nullopt;  // X11 alone, or Wayland alone: Qt finds it
    }
    return "xcb;wayland";
}

PlatformArguments::PlatformArguments(int argc, char** argv) {
    // argv + min(argc, 1) skips the program name and gives an empty list when argc is 0.
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    const auto platform = PreferredPlatform(SessionEnvironment::Current(), args);
    m_values.assign(argv, argv + argc);
    if (platform && argc > 0) {
        m_platform = *platform;
        // These pointers point into this object's own strings, which is why copying is deleted.
        m_values.insert(m_values.begin() + 1, {m_switch.data(), m_platform.data()});
    }
    m_count = static_cast<int>(m_values.size());
    m_values.push_back(nullptr);
}
