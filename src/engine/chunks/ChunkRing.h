#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/chunks/ChunkBuffer.h"

class FlushBehind;
class MyFile;

// The chunk buffers of one pass and a thread that writes them: the caller
// takes a free buffer, fills it and hands it over with Write, while the
// thread writes the chunks handed over before it, in order, at the file's
// position. A write that waits for the disk holds up the caller only once
// every buffer waits.
class ChunkRing {
  public:
    // buffers chunk buffers; file and flush are used by the ring's thread
    // alone from now until Finish, and must outlive the ring.
    ChunkRing(MyFile& file, FlushBehind& flush, int buffers);
    // Drops the chunks not yet written and waits for the write in progress.
    ~ChunkRing();
    ChunkRing(const ChunkRing&) = delete;
    ChunkRing& operator=(const ChunkRing&) = delete;

    // A free buffer of ChunkBuffer::kSize bytes; waits while none is free.
    // Raises the failure of an earlier write.
    unsigned char* Take();
    // Writes count bytes of buffer after the chunks before it, then frees it.
    void Write(unsigned char* buffer, uint32_t count);
    // Frees a buffer taken but not written.
    void Return(unsigned char* buffer);
    // Waits until every chunk is written. Raises the failure of a write.
    void Finish();

  private:
    void Run();

    MyFile& m_file;
    FlushBehind& m_flush;
    std::vector<std::unique_ptr<ChunkBuffer>> m_buffers;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<unsigned char*> m_free;
    std::deque<std::pair<unsigned char*, uint32_t>> m_pending;
    bool m_writing = false;
    bool m_stopping = false;
    std::exception_ptr m_error;
    std::thread m_thread;  // last: started once the members above exist
};
