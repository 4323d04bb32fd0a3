#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <string>
#include <vector>

#include "win/common/Desktop.h"
#include "win/settings/Registry.h"

namespace wintest {

// The child of parent named name; the test stops at once when there is none.
template <class T>
T* Child(const QObject& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) {
        qFatal("no child %s", name);
    }
    return child;
}

// A fresh settings home ($XDG_CONFIG_HOME), temporary folder ($TMP, where
// the default log lives) and cache home ($XDG_CACHE_HOME, where the user's
// own folder is made) for one test, restored when the test ends.
class TestEnvironment {
  public:
    TestEnvironment()
        : m_oldConfig(qgetenv("XDG_CONFIG_HOME")),
          m_oldTmp(qgetenv("TMP")),
          m_oldCache(qgetenv("XDG_CACHE_HOME")),
          m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")),
          m_hadTmp(qEnvironmentVariableIsSet("TMP")),
          m_hadCache(qEnvironmentVariableIsSet("XDG_CACHE_HOME")) {
        for (const char* folder : {"config", "tmp", "cache"}) {
            QDir(m_root.path()).mkpath(QString::fromLatin1(folder));
        }
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("config"))));
        qputenv("TMP", QFile::encodeName(m_root.filePath(QStringLiteral("tmp"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("cache"))));
    }
    ~TestEnvironment() {
        Restore("XDG_CONFIG_HOME", m_hadConfig, m_oldConfig);
        Restore("TMP", m_hadTmp, m_oldTmp);
        Restore("XDG_CACHE_HOME", m_hadCache, m_oldCache);
    }
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    static QString SettingsFile() { return CRegistry::SettingsFilePath(); }
    static QString SettingsFolder() { return QFileInfo(SettingsFile()).absolutePath(); }
    // A path in this test's temporary folder.
    std::string Temp(const QString& name) const {
        return QFile::encodeName(m_root.filePath(QStringLiteral("tmp/") + name)).toStdString();
    }
    // A path in this test's cache home.
    QString Cache(const QString& name) const {
        return m_root.filePath(QStringLiteral("cache/") + name);
    }
    // Stores text as the settings file, as an earlier run or a user left it.
    static void WriteSettings(const QByteArray& text) {
        QDir().mkpath(SettingsFolder());
        QFile file(SettingsFile());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(text);
        }
    }
    static QByteArray ReadSettings() {
        QFile file(SettingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

  private:
    static void Restore(const char* name, bool had, const QByteArray& value) {
        if (had) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
    }

    QTemporaryDir m_root;
    QByteArray m_oldConfig;
    QByteArray m_oldTmp;
    QByteArray m_oldCache;
    bool m_hadConfig;
    bool m_hadTmp;
    bool m_hadCache;
};

// Stands in for the desktop while it lives: answers every message box with
// its first button and records the boxes and what would have been opened.
class RecordingDesktop : public Desktop {
  public:
    struct Box {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
    };

    QMessageBox::StandardButton ShowMessage(QWidget*, QMessageBox::Icon icon,
                                            const QString& caption, const QString& text,
                                            QMessageBox::StandardButtons) override {
        boxes.push_back({icon, caption, text});
        return QMessageBox::Ok;
    }
    bool OpenUrl(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }

    std::vector<Box> boxes;
    std::vector<QUrl> opened;

  private:
    Desktop::Override m_override{*this};
};

}  // namespace wintest
