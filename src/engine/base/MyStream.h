#pragma once

#include <cstdint>
#include <string>

// Where the engine sends every message, progress step and idle call. The
// front end implements it; the engine never writes to a screen or log itself.
class MyStream {
  public:
    virtual ~MyStream() = default;

    // Shows and logs one message of verbose level 1..4. The text carries its
    // own "\r\n" line breaks; append says it continues the previous message.
    virtual void Message(const std::string& text, int level, bool append) = 0;
    // Whether the user asked to stop. The engine sees a break as code -28
    // raised from Idle instead.
    virtual bool IsBreak() = 0;
    // The count of finished units grows by delta; errorCount is the number of
    // failed files so far.
    virtual void Progress(uint32_t delta, int32_t errorCount, int level) = 0;
    // Called between blocks of long loops. May raise ErrorHandler(-28).
    virtual void Idle(int hint, int flag) = 0;
    // How far the step under way is through its file (the cipher, a filter,
    // a wipe): done of total bytes. Called before the Idle of the same block;
    // a front that shows only whole files ignores it.
    virtual void StepProgress(uint64_t /*done*/, uint64_t /*total*/) {}
    // A file of the processing pass is over, processed or failed; bytes is
    // its size as found. Comes once per file, in the list's order, after its
    // messages and steps; a front that shows progress by bytes adds them up.
    virtual void FileDone(uint64_t /*bytes*/) {}
};
