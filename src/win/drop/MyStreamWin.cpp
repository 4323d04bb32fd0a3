#include "win/drop/MyStreamWin.h"

#include <QFile>
#include <algorithm>
#include <string_view>
#include <utility>

#include "engine/base/ErrorHandler.h"
#include "engine/base/ShownText.h"
#include "engine/files/MyFile.h"
#include "engine/run/LogFile.h"

namespace {

// How often a long step's own progress is shown.
constexpr std::chrono::milliseconds kStepInterval{100};
// How often the window is told anything: it shows no more than this anyway,
// and each message across threads wakes it.
constexpr std::chrono::milliseconds kDeliveryInterval{40};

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
    // Each message on its own: the display text joins several.
    const std::string shown = ShownText(text);
    if (level <= 2) {
        NoteErrors(shown);
    }
    if (m_screenLevel >= level) {
        m_displayText = append ? m_displayText + shown : shown;
        m_pending.display = true;
    }
    if (m_logLevel >= level) {
        WriteLog(shown);
    }
    Deliver(false);
}

void MyStreamWin::NoteErrors(const std::string& shown) {
    // Only a line's start: a name may hold the mark too.
    static const std::string kErrorMark = ">>> ERROR(";
    for (size_t start = 0; start < shown.size();) {
        size_t end = shown.find('\n', start);
        end = end == std::string::npos ? shown.size() : end;
        std::string_view line(shown.data() + start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.starts_with(kErrorMark)) {
            ListLine(line);
        }
        start = end + 1;
    }
}

void MyStreamWin::ListLine(std::string_view line) {
    if (m_errorLines.size() < kListedErrors) {
        m_errorLines.emplace_back(line);
    } else {
        ++m_unlistedErrors;
    }
}

void MyStreamWin::WriteLog(const std::string& text) {
    if (m_logFile == nullptr) {
        return;
    }
    try {
        WriteToLog(*m_logFile, text);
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
        m_pending.stepped = true;
        m_pending.delta += delta;
    }
    Deliver(false);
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
        MoveStep(kStepBusy);
    }
    Deliver(false);
}

void MyStreamWin::StepProgress(uint64_t done, uint64_t total) {
    // The first step reads the file: later ones (a cipher after a filter, a
    // wipe) count other bytes.
    if (m_fileTotal == 0) {
        m_fileTotal = total;
    }
    if (total == m_fileTotal && std::min(done, total) > m_fileBytes) {
        m_fileBytes = std::min(done, total);
        m_pending.bytes = true;
    }
    const Clock::time_point now = Clock::now();
    if (total == 0 || !StepDue(now)) {
        return;
    }
    m_stepShown = true;
    m_lastStepShown = now;
    const double fraction = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    MoveStep(static_cast<int>(fraction * 1000.0));
}

void MyStreamWin::FileDone(uint64_t bytes) {
    m_doneBytes += bytes;
    m_fileTotal = 0;
    m_fileBytes = 0;
    m_pending.bytes = true;
    Deliver(false);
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
        MoveStep(kStepOver);
    }
}

void MyStreamWin::MoveStep(int permille) {
    m_pending.step = permille;
    m_pending.stepMoved = true;
    Deliver(false);
}

void MyStreamWin::Deliver(bool now) {
    if (!m_pending.display && !m_pending.stepped && !m_pending.stepMoved && !m_pending.bytes) {
        return;
    }
    const Clock::time_point time = Clock::now();
    if (!now && time - m_lastDelivery < kDeliveryInterval) {
        return;
    }
    m_lastDelivery = time;
    const Pending pending = std::exchange(m_pending, Pending{});
    if (pending.display) {
        emit DisplayChanged(DisplayCopy(m_displayText));
    }
    if (pending.stepped) {
        emit Stepped(pending.delta, m_lastErrorCount);
    }
    if (pending.stepMoved) {
        emit StepMoved(pending.step);
    }
    if (pending.bytes) {
        emit BytesDone(m_doneBytes + m_fileBytes);
    }
}
