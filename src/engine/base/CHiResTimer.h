#pragma once

#include <chrono>

// Stopwatch for the elapsed times of the report summary.
class CHiResTimer {
  public:
    void Start() { m_start = Clock::now(); }
    void Stop() { m_stop = Clock::now(); }
    // Seconds between Start and Stop, in single precision.
    float GetElapsedSeconds() const {
        return std::chrono::duration<float>(m_stop - m_start).count();
    }

  private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_start{};
    Clock::time_point m_stop{};
};
