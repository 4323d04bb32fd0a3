#include "win/drop/DropFront.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine/base/ShownText.h"
#include "engine/files/DirectoryReader.h"
#include "engine/files/MyFile.h"
#include "engine/run/LogFile.h"
#include "engine/search/MyCFileFind.h"
#include "engine/search/MyFinder.h"
#include "win/drop/DropOptions.h"
#include "win/drop/DropReport.h"

namespace {

const QString kErrorCaption = QStringLiteral("ERROR MESSAGE");

// Why the item at path cannot be searched: gone, or neither a file nor a
// folder (a link is never followed). Empty when it can.
std::string WhyNotSearchable(const std::string& path) {
    const std::string full = platform::AbsolutePath(path);
    if (full.empty()) {
        return "the current folder cannot be read";
    }
    errno = 0;
    const auto entry = platform::LookUpEntry(full, false);
    if (!entry) {
        return errno != 0 ? std::strerror(errno) : "not found";
    }
    if (entry->type == platform::EntryType::Other) {
        return "not a regular file or folder";
    }
    return {};
}

// Shows a line feed as "\n" so that a message stays one line.
std::string OneLine(const std::string& path) {
    std::string shown;
    for (const char c : path) {
        if (c == '\n') {
            shown += "\\n";
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

DropFront::DropFront(std::vector<DropItem> items, const MySettingsWin& settings,
                     const SecretString& password, const std::atomic<bool>& breakFlag,
                     DropDisplay& display)
    : m_items(std::move(items)),
      m_settings(settings),
      m_password(password),
      m_display(display),
      m_stream(breakFlag, settings.checkLoggingVerbose + 1) {
    m_stream.m_onLogFailure = [this](const ErrorHandler& error) {
        m_display.ShowBoxAndWait(DropDisplay::Owner::Progress, QMessageBox::Warning,
                                 QStringLiteral("WARNING MESSAGE"),
                                 ErrorBoxText(error, ". Logging on file is turned off"));
    };
}

QString DropFront::BoxText(const std::string& text) {
    QString shown = QFile::decodeName(QByteArray::fromStdString(text));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (shown.endsWith(QLatin1Char('\n'))) {
        shown.chop(1);
    }
    return shown;
}

QString DropFront::ErrorBoxText(const ErrorHandler& error, const std::string& ending) {
    return BoxText(ShownText(error.ErrorLine() + ending));
}

void DropFront::Run() {
    try {
        RunBatch(drop_options::RunSettings(m_settings), *this);
    } catch (const ErrorHandler& error) {
        m_fatal = error;
    } catch (const std::bad_alloc&) {
        m_fatal = ErrorHandler(ENOMEM, "Out of memory!");
    }
    m_password.Wipe();
}

std::string DropFront::LogHeader(std::time_t now) const {
    // The console's header without its empty line.
    std::string header = BatchFront::LogHeader(now);
    header.resize(header.size() - 2);
    return header;
}

void DropFront::LogFailed(const ErrorHandler& error) {
    m_display.ShowBoxAndWait(DropDisplay::Owner::Window, QMessageBox::Warning, kErrorCaption,
                             ErrorBoxText(error, " Logging on file is turned off."));
}

void DropFront::LogMoved(const ErrorHandler& error, const std::string& to) {
    m_display.ShowBoxAndWait(DropDisplay::Owner::Window, QMessageBox::Warning, kErrorCaption,
                             ErrorBoxText(error, ". The log goes to " + to + " instead."));
}

void DropFront::AttachLog(MyFile& log) {
    m_log = &log;
    m_stream.m_logFile = &log;
}

void DropFront::Search(MyFinder& finder) {
    // Each dropped item is the one entry it names, in the order of the drop.
    // One that cannot be searched is left as it is, and says so: the user
    // chose it.
    for (const DropItem& item : m_items) {
        const std::string refusal =
            item.refusal.empty() ? WhyNotSearchable(item.path) : item.refusal;
        if (refusal.empty()) {
            finder.WalkEntry(item.path, m_settings.searchPattern);
            continue;
        }
        ++finder.m_refusedCount;
        const ErrorHandler error(
            kUnlistablePath, "Unable to list file " + OneLine(item.path) + " (" + refusal + ")");
        m_stream.Message(error.ErrorLine() + "\r\n", 2, false);
    }
}

void DropFront::SearchStopped(const ErrorHandler& error) {
    m_display.ShowBoxAndWait(DropDisplay::Owner::Progress, QMessageBox::Critical, kErrorCaption,
                             ErrorBoxText(error, ". The search stops here."));
}

void DropFront::NothingFound(const UnmatchedPattern& unmatched) {
    // Not a failure, but the summary's warning icon alone would not say why.
    m_stream.ListLine(ShownText(">>> WARNING: " + UnmatchedText(unmatched)));
}

void DropFront::Counted(uint32_t files, uint64_t bytes, float seconds) {
    m_display.Counted(QString::fromStdString(drop_report::FoundHeading(files, bytes, seconds)),
                      files, bytes);
}

void DropFront::Configure(MyObjectAes& engine) {
    drop_options::Configure(m_settings, m_password.View(), engine);
    m_password.Wipe();  // the engine holds the only copy from here on
}

void DropFront::Stopped(const ErrorHandler& error) {
    m_display.StoppedAndWait(ErrorBoxText(error, " Unable to continue."));
}

void DropFront::Finished(const BatchResult& result) {
    m_stream.Flush();  // the dialog ends showing the run's last state
    m_result = result;
    if (m_log == nullptr) {
        return;
    }
    // Written to the log itself, also after the stream gave it up; writing
    // to a log that is not open does nothing.
    try {
        WriteToLog(*m_log, report::SummaryOpening());
        for (const std::string& line : drop_report::SummaryLogLines(result.totals)) {
            WriteToLog(*m_log, line);
        }
        WriteToLog(*m_log, report::SummaryClosing());
    } catch (const ErrorHandler& error) {
        m_display.ShowBoxAndWait(DropDisplay::Owner::Window, QMessageBox::Critical, kErrorCaption,
                                 ErrorBoxText(error, ". Logging on file is turned off."));
    }
}
