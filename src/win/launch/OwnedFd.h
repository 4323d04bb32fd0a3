/*
 * Holds at most one descriptor and closes it on destruction; it moves but never copies, so copies
 * cannot close one descriptor twice.
 */
#pragma once

#include <unistd.h>
#include <utility>

// A file descriptor, closed when its owner goes; -1 when it holds none.
class OwnedFd {
  public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : m_fd(fd) {}
    ~OwnedFd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    OwnedFd(OwnedFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        // Swapping hands the descriptor held so far to other, which closes it when it goes.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
};
