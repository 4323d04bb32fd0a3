/*
 * Keeps the settings as one group of an INI file through QSettings. OpenKey or CreateKey leaves
 * m_settings open inside the group; CloseKey, also run by the destructor, leaves the group, syncs
 * and drops it. Each read looks the name up without regard to case through StoredName, turns the
 * value into text pieces with Pieces and parses them. Each write stores plain text through Put,
 * which first removes other spellings of the name.
 */
#include "win/settings/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariant>

namespace {

const QString kOrganisation = QStringLiteral("Quillvane Solutions");
const QString kApplication = QStringLiteral("Quillvane Lite");
const QString kGroup = QStringLiteral("1.3");

// Base 10 after trimming: " 12" gives 12, while "0x1F", an empty text or a number beyond int32
// give nothing.
std::optional<int32_t> ParseInt(const QString& text) {
    bool ok = false;
    const int32_t value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int32_t>(value) : std::nullopt;
}

}  // namespace

CRegistry::CRegistry() : CRegistry(SettingsFilePath()) {}

CRegistry::CRegistry(QString filePath) : m_filePath(std::move(filePath)) {}

CRegistry::~CRegistry() {
    CloseKey();
}

QString CRegistry::SettingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' +
           kOrganisation + '/' + kApplication + ".ini";
}

bool CRegistry::OpenKey() {
    CloseKey();
    // Checked before QSettings is built, so a missing file answers false and leaves nothing open.
    if (!QFileInfo(m_filePath).isFile()) {
        return false;
    }
    auto settings = std::make_unique<QSettings>(m_filePath, QSettings::IniFormat);
    // An unreadable file, or one without the group, counts as no key; the local QSettings is
    // dropped, so m_settings stays null.
    if (settings->status() == QSettings::AccessError || !settings->childGroups().contains(kGroup)) {
        return false;
    }
    settings->beginGroup(kGroup);
    m_settings = std::move(settings);
    return true;
}

bool CRegistry::CreateKey() {
    if (OpenKey()) {
        return true;
    }
    // Reached when the file or the group is missing. QSettings writes only at sync, so a write
    // failure shows in CloseKey's result, never here.
    m_settings = std::make_unique<QSettings>(m_filePath, QSettings::IniFormat);
    m_settings->beginGroup(kGroup);
    return true;
}

bool CRegistry::CloseKey() {
    if (!m_settings) {
        return true;
    }
    // The status is read after sync to report a failed write; the object is dropped either way, so
    // m_settings is null afterwards.
    m_settings->endGroup();
    m_settings->sync();
    const bool written = m_settings->status() != QSettings::AccessError;
    m_settings.reset();
    return written;
}

bool CRegistry::DeleteKey() {
    CloseKey();
    bool emptied = false;
    {
        QSettings settings(m_filePath, QSettings::IniFormat);
        settings.remove(kGroup);
        settings.sync();
        if (settings.status() == QSettings::AccessError) {
            return false;
        }
        // Other groups or keys keep the file; only a file left with no keys is deleted.
        emptied = settings.allKeys().isEmpty();
    }
    if (emptied && QFileInfo::exists(m_filePath) && !QFile::remove(m_filePath)) {
        return false;
    }
    // rmdir fails, as it should, while anything else is left in the folder.
    QDir().rmdir(QFileInfo(m_filePath).absolutePath());
    return true;
}

std::optional<QString> CRegistry::StoredName(const QString& name) const {
    if (!m_settings) {
        return std::nullopt;
    }
    const QStringList names = m_settings->childKeys();
    // An exact spelling wins over another one that differs only in case.
    if (names.contains(name)) {
        return name;
    }
    // Otherwise the first case-insensitive match in childKeys order is taken.
    for (const QString& stored : names) {
        if (stored.compare(name, Qt::CaseInsensitive) == 0) {
            return stored;
        }
    }
    return std::nullopt;
}

std::optional<QStringList> CRegistry::Pieces(const QString& name) const {
    const auto stored = StoredName(name);
    if (!stored) {
        return std::nullopt;
    }
    const QVariant value = m_settings->value(*stored);
    switch (value.typeId()) {
        case QMetaType::QString:
            return QStringList{value.toString()};
        case QMetaType::QStringList:
            return value.toStringList();
        default:  // "@Rect(...)", "@ByteArray(...)" and the like are not ours
            return std::nullopt;
    }
}

bool CRegistry::ReadInt(const QString& name, int32_t& value) const {
    const auto pieces = Pieces(name);
    if (!pieces || pieces->size() != 1) {
        return false;
    }
    const auto parsed = ParseInt(pieces->front());
    if (!parsed) {
        return false;
    }
    value = *parsed;
    return true;
}

bool CRegistry::ReadBool(const QString& name, bool& value) const {
    const auto pieces = Pieces(name);
    if (!pieces || pieces->size() != 1) {
        return false;
    }
    const QString text = pieces->front().trimmed();
    // True and false are accepted in any case, and so is any int, with nonzero as true: "TRUE" and
    // "5" read true, "0" reads false.
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        value = true;
    } else if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        value = false;
    } else if (const auto number = ParseInt(text)) {
        value = *number != 0;
    } else {
        return false;
    }
    return true;
}

bool CRegistry::ReadString(const QString& name, std::string& value) const {
    const auto pieces = Pieces(name);
    if (!pieces) {
        return false;
    }
    // An unquoted "a, b" written by hand reads as a list: it was one text.
    value = pieces->join(QLatin1String(", ")).toStdString();
    return true;
}

bool CRegistry::ReadRect(const QString& name, WindowRect& value) const {
    const auto pieces = Pieces(name);
    if (!pieces || pieces->size() != 4) {
        return false;
    }
    // Parsed into a local array first, so a bad fourth piece leaves value unchanged.
    int32_t parts[4] = {};
    for (int i = 0; i < 4; ++i) {
        const auto parsed = ParseInt(pieces->at(i));
        if (!parsed) {
            return false;
        }
        parts[i] = *parsed;
    }
    value = WindowRect{parts[0], parts[1], parts[2], parts[3]};
    return true;
}

void CRegistry::Put(const QString& name, const QVariant& value) {
    if (!m_settings) {
        return;
    }
    // One value per name, as the names are matched without regard to case.
    for (const QString& stored : m_settings->childKeys()) {
        // Writing "checkWiping" removes a stored "CheckWiping"; the exact spelling is kept and
        // overwritten by setValue.
        if (stored != name && stored.compare(name, Qt::CaseInsensitive) == 0) {
            m_settings->remove(stored);
        }
    }
    m_settings->setValue(name, value);
}

void CRegistry::WriteInt(const QString& name, int32_t value) {
    // Stored as text, because Pieces accepts only string or list values.
    Put(name, QString::number(value));
}

void CRegistry::WriteBool(const QString& name, bool value) {
    Put(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void CRegistry::WriteString(const QString& name, const std::string& value) {
    Put(name, QString::fromStdString(value));
}

void CRegistry::WriteRect(const QString& name, const WindowRect& value) {
    // A QStringList is written as "l, t, r, b", which Pieces returns as the four pieces ReadRect
    // expects.
    Put(name, QStringList{QString::number(value.left), QString::number(value.top),
                          QString::number(value.right), QString::number(value.bottom)});
}
