#include "cli/console/MyStreamCli.h"

#include <cstdio>
#include <iostream>

#include "cli/console/BreakSignal.h"
#include "engine/base/ErrorHandler.h"
#include "engine/base/LineEnds.h"
#include "engine/base/ShownText.h"
#include "engine/files/MyFile.h"
#include "engine/run/LogFile.h"

MyStreamCli::MyStreamCli() : MyStreamCli(std::cout, std::cerr) {}

void MyStreamCli::WriteScreen(const std::string& text) {
    m_out << WithLineFeeds(text);
    m_out.flush();
    CheckConsole(m_out);
}

void MyStreamCli::WriteError(const std::string& text) {
    m_err << WithLineFeeds(ShownText(text));
    m_err.flush();
    CheckConsole(m_err);
}

void MyStreamCli::CheckConsole(std::ostream& console) {
    // A console that cannot be written to any more (a pipe whose reader has
    // gone, a lost terminal) ends the run as a break would: the current file
    // is rolled back, the summary still reaches the log.
    if (!console) {
        NoteConsoleFailure();
    }
}

void MyStreamCli::Message(const std::string& text, int level, bool /*append*/) {
    const std::string shown = ShownText(text);
    if (m_screenEnabled && m_screenLevel >= level) {
        WriteScreen(shown);
    }
    if (m_logEnabled && m_logLevel >= level) {
        WriteLog(shown);
    }
}

void MyStreamCli::WriteLog(const std::string& text) {
    if (m_logFile == nullptr) {
        return;
    }
    try {
        WriteToLog(*m_logFile, text);
    } catch (const ErrorHandler& error) {
        m_logFile = nullptr;
        WriteError(error.ErrorLine() + ". Logging on file is turned off.\n");
    }
}

void MyStreamCli::Progress(uint32_t delta, int32_t /*errorCount*/, int level) {
    m_progressDone += delta;
    if (!m_screenEnabled || m_screenLevel < level) {
        return;
    }
    const float fraction = static_cast<float>(m_progressDone) / static_cast<float>(m_progressTotal);
    char text[64];
    const int length =
        std::snprintf(text, sizeof text, "%03.0f%%", static_cast<double>(fraction) * 100.0);
    m_out << std::string(text, static_cast<size_t>(length))
          << std::string(static_cast<size_t>(length), '\b');
    m_out.flush();
    CheckConsole(m_out);
}

void MyStreamCli::Idle(int /*hint*/, int /*flag*/) {
    if (BreakSignalNumber() != 0) {
        throw ErrorHandler(kUserBreak, "Break by user.");
    }
}
