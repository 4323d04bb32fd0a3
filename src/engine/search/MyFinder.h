#pragma once

#include <cstdint>

#include "engine/search/MyCFileFind.h"

class MyObject;

// The finder of both passes: hands every found file to its object and counts
// what the object did with it.
class MyFinder : public MyCFileFind {
  public:
    // object is not owned and must outlive the finder.
    explicit MyFinder(MyObject* object) : m_object(object) {}

    // Process, then IsSucceeded: on success adds GetProcessedBytes to
    // m_byteCount and counts the file; on failure counts it as failed and
    // writes the new count into the object's m_errorCount. Raises whatever
    // Process raises (a write error on the list, a user break).
    void Found(const FoundFile& file) override;

    uint32_t m_fileCount = 0;
    uint64_t m_byteCount = 0;
    uint32_t m_failedCount = 0;
    MyObject* m_object;
};
