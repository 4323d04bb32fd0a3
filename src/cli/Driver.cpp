#include "Driver.h"

#include <ctime>

#include "BreakSignal.h"
#include "CHiResTimer.h"
#include "ErrorHandler.h"
#include "FileList.h"
#include "MyFile.h"
#include "MyFinder.h"
#include "MyObjectAes.h"
#include "MyObjectCounter.h"
#include "MyStreamCli.h"
#include "ReportLayout.h"

namespace {

void WriteLog(MyFile& log, const std::string& text) {
    log.Write(text.data(), static_cast<uint32_t>(text.size()));
}

// Creates the log file with its header. A failure turns logging off for the
// run and is reported on standard error; the run goes on.
void OpenLog(const MySettingsCli& settings, MyStreamCli& stream, MyFile& log) {
    try {
        stream.Message("\r\nCreate " + settings.m_logFileName + " ", 3, false);
        log.Open(settings.m_logFileName, OpenMode::Write);
        WriteLog(log, report::LogHeader(std::time(nullptr)));
        stream.Message("[OK] \r\n", 3, false);
    } catch (const ErrorHandler& error) {
        stream.WriteError("\n" + error.ErrorLine() + ". Logging on file is turned off.\n\n");
        log.Close();
    }
}

void CopySettings(const MySettingsCli& settings, MyObjectAes& engine) {
    engine.m_modality = settings.m_modality;
    engine.SetPassword(settings.m_password.View(), settings.m_keyLength);
    engine.m_operationMode = settings.m_operationMode;
    engine.m_wiping = settings.m_wiping;
    engine.m_wipingPasses = static_cast<uint32_t>(settings.m_wipingPasses);
    engine.m_deleteOriginal = settings.m_deleteOriginal;
    engine.m_nameMangling = settings.m_nameMangling;
    engine.m_changeExtension = settings.m_changeExtension;
    engine.SetCompressionDescriptor(static_cast<uint32_t>(settings.m_compressionEngine) << 16 |
                                    static_cast<uint16_t>(settings.m_compressionLevel));
    engine.m_exclusionList.m_caseSensitive = settings.m_exclusionCaseSensitive;
    engine.m_exclusionList.SetList(settings.m_exclusionList);
    engine.m_forceNormalAttribute = settings.m_forceNormalAttribute;
}

// Removes the file list, wiped first when wiping is on. The outcome of the
// deletion itself is not checked: the list holds only names.
void RemoveFileList(const MySettingsCli& settings, MyStreamCli& stream, const std::string& path) {
    if (settings.m_wiping) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", settings.m_wipingPasses);
        stream.Message("\r\nWipe (lev=" + std::string(number) + ") " + path + " ", 4, false);
        MyFile list(path, OpenMode::ReadWrite);
        if (list.m_fullSize == 0) {
            stream.Message("(0 bytes) ", 4, false);
        }
        // Without the stream: a break noted now must not cut the list's removal short.
        list.Wipe(nullptr, static_cast<uint32_t>(settings.m_wipingPasses));
        list.Close();
        platform::DeleteFile(path);
        stream.Message("[OK] \r\n", 4, false);
    } else {
        stream.Message("\r\nDelete " + path, 4, false);
        platform::DeleteFile(path);
        stream.Message(" [OK] \r\n", 4, false);
    }
}

}  // namespace

int RunBatch(MySettingsCli& settings) {
    MyStreamCli stream;
    stream.m_screenLevel = settings.m_verboseLevel;
    stream.m_logLevel = settings.m_logVerboseLevel;
    stream.m_screenEnabled = settings.m_verbose;

    MyFile log;
    if (settings.m_logging) {
        OpenLog(settings, stream, log);
    }
    stream.m_logFile = &log;
    stream.m_logEnabled = true;

    // Counting pass: every matching path goes into the file list.
    CHiResTimer countingTimer;
    countingTimer.Start();
    MyFile list;
    const std::string listPath = CreateFileList(list);
    stream.Message("\r\nCreate " + listPath, 4, false);
    stream.Message(" [OK] \r\n", 4, false);
    stream.WriteLog("\r\n");

    MyObjectCounter counter(&list);
    MyFinder countingFinder(&counter);
    countingFinder.m_recursive = settings.m_recursive;
    countingFinder.m_caseSensitive = settings.m_caseSensitive;
    countingFinder.m_stream = &stream;
    countingFinder.Exclude(listPath);
    if (log.IsOpen()) {
        countingFinder.Exclude(log.m_path);
    }
    bool searchStopped = false;
    try {
        if (settings.m_fileNames.empty()) {
            countingFinder.Search("*");
        }
        for (const std::string& pattern : settings.m_fileNames) {
            countingFinder.Search(pattern);
        }
    } catch (const ErrorHandler& error) {
        // A failing list write ends the search; the run goes on with what was
        // found, but the files left out must not pass unnoticed.
        stream.WriteError("\n" + error.ErrorLine() + ". The search stops here.\n");
        searchStopped = true;
    }
    countingTimer.Stop();
    list.Close();

    stream.m_logEnabled = false;
    stream.Message(report::FoundLine(countingFinder.m_fileCount, countingFinder.m_byteCount,
                                     countingTimer.GetElapsedSeconds()),
                   1, false);
    stream.m_progressTotal = countingFinder.m_fileCount;
    stream.m_progressDone = 0;
    stream.m_logEnabled = true;

    // Processing pass over the list.
    MyObjectAes engine(&stream);
    CopySettings(settings, engine);
    settings.m_password.Wipe();  // the engine holds the only copy from here on
    MyFinder processingFinder(&engine);
    processingFinder.m_recursive = settings.m_recursive;
    processingFinder.m_caseSensitive = settings.m_caseSensitive;
    CHiResTimer processingTimer;
    processingTimer.Start();
    if (settings.m_verbose) {
        stream.WriteScreen("\n");
    }
    bool interrupted = false;
    try {
        list.Open(listPath, OpenMode::Read);
        processingFinder.ProcessList(list);
    } catch (const ErrorHandler& error) {
        // The rest of the list is skipped; a user break counts as one more failure.
        interrupted = error.m_code == kUserBreak;
    }
    processingTimer.Stop();
    list.Close();

    RemoveFileList(settings, stream, listPath);
    if (stream.m_screenEnabled && stream.m_screenLevel >= 2) {
        stream.WriteScreen("      \n");
    }

    // Paths the search could not list count as failed files: they were
    // selected and left as they were.
    report::RunTotals totals;
    totals.processedFiles = processingFinder.m_fileCount;
    totals.processedBytes = processingFinder.m_byteCount;
    totals.failedFiles = processingFinder.m_failedCount + countingFinder.m_refusedCount +
                         (interrupted ? 1 : 0) + (searchStopped ? 1 : 0);
    totals.foundBytes = countingFinder.m_byteCount;
    totals.seconds = processingTimer.GetElapsedSeconds();
    // The log can fill up at any line: each write reports and stops on failure.
    stream.WriteLog(report::SummaryOpening());
    for (const std::string& line : report::SummaryMessages(totals)) {
        stream.Message(line, 1, false);
    }
    stream.WriteLog(report::SummaryClosing());

    stream.m_logEnabled = false;
    stream.Message("\r\nAll done.\r\n", 1, false);
    const int signalNumber = BreakSignalNumber();
    return signalNumber != 0 ? 128 + signalNumber : 0;
}
