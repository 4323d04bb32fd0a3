#include "engine/search/MyObjectCounter.h"

#include "engine/files/MyFile.h"

#include "engine/base/ErrorHandler.h"
#include "engine/search/ListLine.h"

void MyObjectCounter::Process(const FoundFile& file) {
    const std::string line = ListLine(file) + "\n";
    try {
        m_listFile->Write(line.data(), static_cast<uint32_t>(line.size()));
    } catch (const ErrorHandler&) {
        // Part of the line may have reached the list: the list ends at its
        // last whole line, so that no cut path is ever read back.
        m_listFile->Truncate(m_listedBytes);
        throw;
    }
    m_listedBytes += line.size();
    m_lastSize = file.length;
}
