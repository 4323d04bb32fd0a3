#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/files/Platform.h"

// A file found by the search, as the object that processes it sees it.
struct FoundFile {
    std::string path;     // full path: directory, '/', name
    std::string name;     // without directory
    uint64_t length = 0;  // whole size in bytes
    // The file's stamp when it was looked up just before processing; the
    // object takes it itself when there is none.
    std::optional<platform::FileStamp> stamp = std::nullopt;
};

// What the file finder drives: per found file it calls Process, then
// IsSucceeded, then (on success) GetProcessedBytes.
class MyObject {
  public:
    virtual ~MyObject() = default;
    virtual void Process(const FoundFile& file) = 0;
    virtual uint64_t GetProcessedBytes() const = 0;
    virtual bool IsSucceeded() const = 0;

    // Failed files so far in this pass; written by the finder, passed on by
    // the engine to the stream's Progress.
    int32_t m_errorCount = 0;
};
