/*
 * Supplies the default log path, with a fallback when none can be found, and loads or saves every
 * setting by walking VisitValues' list of names and members against a CRegistry whose key is
 * already open.
 */
#include "win/settings/MySettingsWin.h"

#include <QDir>

#include "engine/base/ErrorHandler.h"
#include "engine/run/LogFile.h"
#include "win/settings/Registry.h"

std::string MySettingsWin::DefaultLogFilename() {
    try {
        return DefaultLogFileName();
    } catch (const ErrorHandler&) {
        // No temporary folder at all: the window must still come up.
        return QDir::tempPath().toStdString() + "/aeslog.txt";
    }
}

void MySettingsWin::Load(const CRegistry& registry) {
    // The Read overload is picked by the member's type, so a missing or unparsable value leaves
    // the member's default in place.
    VisitValues(*this, [&](const char* name, auto& member) {
        registry.Read(QString::fromLatin1(name), member);
    });
}

void MySettingsWin::Save(CRegistry& registry) const {
    VisitValues(*this, [&](const char* name, const auto& member) {
        registry.Write(QString::fromLatin1(name), member);
    });
}
