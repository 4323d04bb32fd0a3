#include "cli/Driver.h"

#include <cstdlib>

#include "cli/console/BreakSignal.h"
#include "cli/console/MyStreamCli.h"
#include "engine/base/ErrorHandler.h"
#include "engine/files/MyFile.h"
#include "engine/pipeline/MyObjectAes.h"
#include "engine/run/BatchRun.h"
#include "engine/run/ReportLayout.h"
#include "engine/search/MyFinder.h"

namespace {

// The console's side of a run: messages and progress on standard output,
// failures of the log and the search on standard error.
class ConsoleFront : public BatchFront {
  public:
    explicit ConsoleFront(MySettingsCli& settings) : m_settings(settings) {
        m_stream.m_screenLevel = settings.m_verboseLevel;
        m_stream.m_logLevel = settings.m_logVerboseLevel;
        m_stream.m_screenEnabled = settings.m_verbose;
    }

    MyStream& Stream() override { return m_stream; }

    void LogOpening(const std::string& path) override {
        // The stream has no log yet: this reaches the console only.
        m_stream.Message("\r\nCreate " + path + " ", 3, false);
    }
    void LogOpened() override { m_stream.Message("[OK] \r\n", 3, false); }
    void LogFailed(const ErrorHandler& error) override {
        m_stream.WriteError("\n" + error.ErrorLine() + ". Logging on file is turned off.\n\n");
    }
    void LogMoved(const ErrorHandler& error, const std::string& to) override {
        m_stream.WriteError("\n" + error.ErrorLine() + ". The log goes to " + to + " instead.\n");
    }
    void AttachLog(MyFile& log) override {
        m_stream.m_logFile = &log;
        m_stream.m_logEnabled = true;
    }
    void WriteLog(const std::string& text) override { m_stream.WriteLog(text); }

    void Search(MyFinder& finder) override {
        if (m_settings.m_fileNames.empty()) {
            finder.Search("*");
        }
        for (const std::string& pattern : m_settings.m_fileNames) {
            finder.Search(pattern);
        }
    }
    void SearchStopped(const ErrorHandler& error) override {
        // The files left out must not pass unnoticed.
        m_stream.WriteError("\n" + error.ErrorLine() + ". The search stops here.\n");
    }
    void NothingFound(const UnmatchedPattern& unmatched) override {
        // Not a failure, but a script's author wants to know.
        m_stream.WriteError(">>> WARNING: " + UnmatchedText(unmatched) + "\n");
    }
    void Counted(uint32_t files, uint64_t bytes, float seconds) override {
        m_stream.m_logEnabled = false;
        m_stream.Message(report::FoundLine(files, bytes, seconds), 1, false);
        m_stream.m_progressTotal = files;
        m_stream.m_progressDone = 0;
        m_stream.m_logEnabled = true;
    }
    void Configure(MyObjectAes& engine) override {
        engine.m_modality = m_settings.m_modality;
        engine.SetPassword(m_settings.m_password.View(), m_settings.m_keyLength);
        m_settings.m_password.Wipe();  // the engine holds the only copy from here on
        engine.m_operationMode = m_settings.m_operationMode;
        engine.m_wiping = m_settings.m_wiping;
        engine.m_wipingPasses = static_cast<uint32_t>(m_settings.m_wipingPasses);
        engine.m_deleteOriginal = m_settings.m_deleteOriginal;
        engine.m_nameMangling = m_settings.m_nameMangling;
        engine.m_changeExtension = m_settings.m_changeExtension;
        engine.SetCompressionDescriptor(static_cast<uint32_t>(m_settings.m_compressionEngine)
                                            << 16 |
                                        static_cast<uint16_t>(m_settings.m_compressionLevel));
        engine.m_exclusionList.m_caseSensitive = m_settings.m_exclusionCaseSensitive;
        engine.m_exclusionList.SetList(m_settings.m_exclusionList);
        engine.m_forceNormalAttribute = m_settings.m_forceNormalAttribute;
    }
    void ProcessingStarts() override {
        if (m_settings.m_verbose) {
            m_stream.WriteScreen("\n");  // an empty line before the first file
        }
    }
    void ListRemoved() override {
        // Overwrites the percentage left on the screen.
        if (m_stream.m_screenEnabled && m_stream.m_screenLevel >= 2) {
            m_stream.WriteScreen("      \n");
        }
    }
    void Finished(const BatchResult& result) override {
        // The log can fill up at any line: each write reports and stops on failure.
        m_stream.WriteLog(report::SummaryOpening());
        for (const std::string& line : report::SummaryMessages(result.totals)) {
            m_stream.Message(line, 1, false);
        }
        m_stream.WriteLog(report::SummaryClosing());
        m_stream.m_logEnabled = false;
        m_stream.Message("\r\nAll done.\r\n", 1, false);
    }

  private:
    MySettingsCli& m_settings;
    MyStreamCli m_stream;
};

// The number from 1 to 64 that the environment variable name holds, or 0 (the
// engine's default). $QV_FILES_IN_FLIGHT=1 processes one file after the
// other; $QV_CIPHER_CHAINS=1 runs one cipher chain at a time, as on one core.
unsigned CountFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr) {
        return 0;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 1 && value <= 64 ? static_cast<unsigned>(value)
                                                                    : 0;
}

}  // namespace

int RunBatch(MySettingsCli& settings) {
    BatchSettings batch;
    batch.logging = settings.m_logging;
    batch.logFileName = settings.m_logFileName;
    batch.recursive = settings.m_recursive;
    batch.caseSensitive = settings.m_caseSensitive;
    batch.wiping = settings.m_wiping;
    batch.wipingPasses = settings.m_wipingPasses;
    batch.filesInFlight = CountFromEnvironment("QV_FILES_IN_FLIGHT");
    batch.cipherChains = CountFromEnvironment("QV_CIPHER_CHAINS");
    ConsoleFront front(settings);
    const BatchResult result = RunBatch(batch, front);
    const int signalNumber = BreakSignalNumber();
    if (signalNumber != 0) {
        return 128 + signalNumber;
    }
    // Any failure (a file, a search error, a named path that does not exist) is
    // the script's to see.
    return result.totals.failedFiles != 0 ? 1 : 0;
}
