#include "MyStreamWin.h"

#include <QFile>
#include <algorithm>

#include "ErrorHandler.h"
#include "MyFile.h"

namespace {

// How often a long step's own progress is shown.
constexpr std::chrono::milliseconds kStepInterval{100};

bool IsContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The start of the UTF-8 character at position, or of the one before it.
size_t StartAtOrBefore(const std::string& text, size_t position) {
    while (position > 0 && IsContinuation(text[position])) {
        --position;
    }
    return position;
}

// The start of the UTF-8 character at position, or of the one after it.
size_t StartAtOrAfter(const std::string& text, size_t position) {
    while (position < text.size() && IsContinuation(text[position])) {
        ++position;
    }
    return position;
}

}  // namespace

MyStreamWin::MyStreamWin(const std::atomic<bool>& breakFlag, int logLevel)
    : m_logLevel(logLevel), m_break(breakFlag), m_stepStart(Clock::now()) {}

QString MyStreamWin::DisplayCopy(const std::string& text) {
    std::string copy;
    copy.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;  // the line feed makes the break
        }
        copy += text[i];
        if (text[i] == '/') {
            copy += ' ';
        }
    }
    if (copy.size() > kDisplayBytes) {
        const std::string gap = " ... ";
        // Cut between characters, never beyond the buffer's size.
        const size_t head = StartAtOrBefore(copy, kDisplayBytes / 4);
        const size_t tail = StartAtOrAfter(copy, copy.size() - (kDisplayBytes - gap.size() - head));
        copy = copy.substr(0, head) + gap + copy.substr(tail);
    }
    return QFile::decodeName(QByteArray::fromStdString(copy));
}

void MyStreamWin::Message(const std::string& text, int level, bool append) {
    if (!append) {
        EndStep();
    }
    if (m_screenLevel >= level) {
        m_displayText = append ? m_displayText + text : text;
        emit DisplayChanged(DisplayCopy(m_displayText));
    }
    if (m_logLevel >= level) {
        WriteLog(text);
    }
}

void MyStreamWin::WriteLog(const std::string& text) {
    if (m_logFile == nullptr) {
        return;
    }
    try {
        m_logFile->Write(text.data(), static_cast<uint32_t>(text.size()));
    } catch (const ErrorHandler& error) {
        m_logFile = nullptr;
        if (m_onLogFailure) {
            m_onLogFailure(error);
        }
    }
}

void MyStreamWin::Progress(uint32_t delta, int32_t errorCount, int /*level*/) {
    EndStep();
    if (delta != 0 || errorCount != m_lastErrorCount || !m_stepped) {
        m_stepped = true;
        m_lastErrorCount = errorCount;
        emit Stepped(delta, errorCount);
    }
}

void MyStreamWin::Idle(int /*hint*/, int /*flag*/) {
    if (m_break.load()) {
        throw ErrorHandler(kUserBreak, "Break by user.");
    }
    // Only while files are processed: the counting pass has a busy bar of its own.
    const Clock::time_point now = Clock::now();
    if (m_stepped && !m_stepShown && StepDue(now)) {
        m_stepShown = true;
        m_lastStepShown = now;
        emit StepMoved(kStepBusy);
    }
}

void MyStreamWin::StepProgress(uint64_t done, uint64_t total) {
    const Clock::time_point now = Clock::now();
    if (total == 0 || !StepDue(now)) {
        return;
    }
    m_stepShown = true;
    m_lastStepShown = now;
    const double fraction = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    emit StepMoved(static_cast<int>(fraction * 1000.0));
}

bool MyStreamWin::StepDue(Clock::time_point now) const {
    return now - m_stepStart >= m_stepShownAfter &&
           (!m_stepShown || now - m_lastStepShown >= kStepInterval);
}

void MyStreamWin::EndStep() {
    // The next step's clock starts with its announcement, so that a pass
    // without progress of its own (the checksum before a cipher) counts too.
    m_stepStart = Clock::now();
    if (m_stepShown) {
        m_stepShown = false;
        emit StepMoved(kStepOver);
    }
}
