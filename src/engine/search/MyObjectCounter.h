#pragma once

#include <cstdint>

#include "engine/search/MyObject.h"

class MyFile;

// The object of the counting pass: writes each found file's list line (its
// path and what identifies it, see ListLine) to the file list and reports
// the file's length as processed bytes.
class MyObjectCounter : public MyObject {
  public:
    // listFile is open for writing, not owned, and outlives the counter.
    explicit MyObjectCounter(MyFile* listFile) : m_listFile(listFile) {}

    // Writes ListLine(file) + "\n". Raises -2 when the list cannot be written,
    // after cutting the list back to its last whole line.
    void Process(const FoundFile& file) override;
    uint64_t GetProcessedBytes() const override { return m_lastSize; }
    bool IsSucceeded() const override { return true; }

    MyFile* m_listFile;
    uint64_t m_lastSize = 0;
    uint64_t m_listedBytes = 0;  // the length of the whole lines written
};
