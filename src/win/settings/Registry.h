#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "win/settings/WindowRect.h"

// The program's settings store: one group of named values in an INI file,
//   $XDG_CONFIG_HOME/Quillvane Solutions/Quillvane Lite.ini, group [1.3]
// (XDG_CONFIG_HOME defaults to ~/.config). Ints and bools are written as plain
// text, a rectangle as four ints. Names are matched without regard to letter
// case: "editFilterExclusionList" finds a value written as
// "editFIlterExclusionList". A read that finds no value, or one that does not
// parse as its kind, returns false and leaves the output unchanged.
class CRegistry {
  public:
    // Works on the file of SettingsFilePath().
    CRegistry();
    // Works on another file (tests, or a second store).
    explicit CRegistry(QString filePath);
    ~CRegistry();
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // Where the settings live for the current environment.
    static QString SettingsFilePath();

    // Opens the group for reading and writing; false (and nothing open) when
    // the file does not hold it yet: first start, or after a factory reset.
    bool OpenKey();
    // Opens the group, creating the file and its folder when it is written.
    bool CreateKey();
    // Writes what changed and closes; false when the file could not be written.
    // Harmless when nothing is open.
    bool CloseKey();
    // Removes the group, then the file when nothing else is left in it, then
    // the organisation's folder when it is left empty. Closes the key first.
    bool DeleteKey();

    bool ReadInt(const QString& name, int32_t& value) const;
    bool ReadBool(const QString& name, bool& value) const;
    bool ReadString(const QString& name, std::string& value) const;
    bool ReadRect(const QString& name, WindowRect& value) const;

    void WriteInt(const QString& name, int32_t value);
    void WriteBool(const QString& name, bool value);
    void WriteString(const QString& name, const std::string& value);
    void WriteRect(const QString& name, const WindowRect& value);

    // Overloads for code that walks a table of members of different kinds.
    bool Read(const QString& name, int32_t& value) const { return ReadInt(name, value); }
    bool Read(const QString& name, bool& value) const { return ReadBool(name, value); }
    bool Read(const QString& name, std::string& value) const { return ReadString(name, value); }
    void Write(const QString& name, int32_t value) { WriteInt(name, value); }
    void Write(const QString& name, bool value) { WriteBool(name, value); }
    void Write(const QString& name, const std::string& value) { WriteString(name, value); }

  private:
    // The stored spelling of name, or nothing when no value matches it.
    std::optional<QString> StoredName(const QString& name) const;
    // The value's text pieces: one for a plain value, several for a list
    // written as "a, b, c"; nothing when missing or of another kind.
    std::optional<QStringList> Pieces(const QString& name) const;
    // Stores value under name, replacing any spelling of it.
    void Put(const QString& name, const QVariant& value);

    QString m_filePath;
    std::unique_ptr<QSettings> m_settings;  // open with the group entered, or null
};
