#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "win/common/Desktop.h"
#include "win/settings/Registry.h"

namespace wintest {

// Keeps a file open to see what becomes of its data after it is wiped and
// deleted (a second name would be a hard link, which is never wiped).
class OpenWitness {
  public:
    explicit OpenWitness(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY)) {}
    ~OpenWitness() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    OpenWitness(const OpenWitness&) = delete;
    OpenWitness& operator=(const OpenWitness&) = delete;
    bool IsOpen() const { return m_fd >= 0; }
    // The file's whole content now.
    std::string Content() const {
        std::string content;
        char buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(m_fd, buffer, sizeof buffer, at);
            if (got <= 0) {
                return content;
            }
            content.append(buffer, static_cast<size_t>(got));
            at += got;
        }
    }

  private:
    int m_fd;
};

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
// its first button, the file chooser with what the test put in chosenFiles
// or chosenFolder, and records the boxes, the choosers' questions and what
// would have been opened.
class RecordingDesktop : public Desktop {
  public:
    struct Box {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
        QString details = {};  // of a detailed box
        QString action = {};   // its extra button
    };
    struct Question {
        QString caption;
        QString folder;  // where the chooser opens
    };

    QMessageBox::StandardButton ShowMessage(QWidget*, QMessageBox::Icon icon,
                                            const QString& caption, const QString& text,
                                            QMessageBox::StandardButtons) override {
        boxes.push_back({icon, caption, text});
        return QMessageBox::Ok;
    }
    bool ShowDetailed(QWidget*, const DetailedBox& box) override {
        boxes.push_back({box.icon, box.caption, box.text, box.details, box.action});
        return pressAction && !box.action.isEmpty();
    }
    bool OpenUrl(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    QStringList ChooseFiles(QWidget*, const QString& caption, const QString& folder) override {
        questions.push_back({caption, folder});
        return chosenFiles;
    }
    QString ChooseFolder(QWidget*, const QString& caption, const QString& folder) override {
        questions.push_back({caption, folder});
        return chosenFolder;
    }

    std::vector<Box> boxes;
    std::vector<QUrl> opened;
    bool pressAction = false;  // a detailed box is closed by its action button
    std::vector<Question> questions;
    QStringList chosenFiles;  // none: as if cancelled
    QString chosenFolder;

  private:
    Desktop::Override m_override{*this};
};

// Files named by their bytes, which need not be UTF-8: Qt's own file classes
// would decode the names and could not reach such files.
namespace bytenames {

inline bool Write(const std::string& path, const QByteArray& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) ==
                         static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && written;
}

// The file's bytes; a null array when it cannot be read.
inline QByteArray Read(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    QByteArray bytes("");
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, got);
    }
    ::close(fd);
    return bytes;
}

// The names in folder, sorted, without "." and "..".
inline std::vector<std::string> List(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary folder whose files may have any names: they are removed by
// their bytes, which QTemporaryDir cannot do.
class Folder {
  public:
    Folder() : m_root(QFile::encodeName(m_folder.path()).toStdString() + "/") {}
    ~Folder() {
        for (const std::string& name : List(m_root)) {
            ::unlink((m_root + name).c_str());
        }
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The folder's path with a trailing '/'.
    const std::string& Root() const { return m_root; }
    QString Path() const { return m_folder.path(); }

  private:
    QTemporaryDir m_folder;
    std::string m_root;
};

}  // namespace bytenames

}  // namespace wintest
