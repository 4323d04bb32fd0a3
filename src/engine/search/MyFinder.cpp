/*
 * Runs the found file through the object, and the object's success decides whether the byte and
 * file counts grow or the failure count does.
 */
#include "engine/search/MyFinder.h"

#include "engine/search/MyObject.h"

void MyFinder::Found(const FoundFile& file) {
    m_object->Process(file);
    if (m_object->IsSucceeded()) {
        m_byteCount += m_object->GetProcessedBytes();
        ++m_fileCount;
    } else {
        ++m_failedCount;
        m_object->m_errorCount = static_cast<int32_t>(m_failedCount);
    }
}
