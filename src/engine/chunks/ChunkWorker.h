#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// A helper thread for the chunk loops: it runs one job at a time beside the
// caller, who starts a job, does its own share of the chunk, then waits. An
// inline worker runs each job at once on the caller's thread, so one loop
// serves files of one chunk (no thread worth starting) and of many.
class ChunkWorker {
  public:
    explicit ChunkWorker(bool threaded);
    // Waits for the job in progress (its error is dropped) and ends the thread.
    ~ChunkWorker();
    ChunkWorker(const ChunkWorker&) = delete;
    ChunkWorker& operator=(const ChunkWorker&) = delete;

    // REQUIRES: no job started since the last Wait. An inline worker runs the
    // job here and keeps its error for Wait.
    void Start(std::function<void()> job);
    // Waits for the job started last, if any; raises what it raised.
    void Wait();

  private:
    void Run();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::function<void()> m_job;  // set while a job is pending or running
    std::exception_ptr m_error;
    bool m_stopping = false;
    std::thread m_thread;  // last: started once the members above exist
};
