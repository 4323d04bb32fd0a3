/*
 * Appends each found file's path to the list file as one line ending in "\n", and keeps the file's
 * length as the last size.
 */
#include "MyObjectCounter.h"

#include "MyFile.h"

void MyObjectCounter::Process(const FoundFile& file) {
    const std::string line = file.path + "\n";
    m_listFile->Write(line.data(), static_cast<uint32_t>(line.size()));
    m_lastSize = file.length;
}
