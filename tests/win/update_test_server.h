#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace wintest {

// A socket descriptor, closed with its owner.
class Socket {
  public:
    explicit Socket(int fd = -1) : m_fd(fd) {}
    ~Socket() { Reset(); }
    Socket(Socket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            Reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    int Fd() const { return m_fd; }
    void Reset() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

  private:
    int m_fd;
};

// A listening socket on 127.0.0.1 at a port of the system's choosing.
inline Socket Listen(int backlog, int& port) {
    Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener.Fd(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener.Fd(), backlog) != 0 ||
        ::getsockname(listener.Fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return Socket();
    }
    port = ntohs(address.sin_port);
    return listener;
}

// A port on 127.0.0.1 where nothing listens: connecting is refused.
inline int ClosedPort() {
    int port = 0;
    Listen(1, port);  // closed again at once
    return port;
}

// An update server of one connection on 127.0.0.1, for one test. It takes
// the request (up to its empty line) and then plays its part. Everything it
// waits for is bounded by kBound, so it always stops by itself; it hangs up
// when told to or when it is destroyed, which waits for its end.
class UpdateTestServer {
  public:
    enum class Part {
        Answer,        // sends the whole answer at once
        HeadersFirst,  // sends the headers alone; the body only after the client has gone
        Silent,        // says nothing until the client goes
        NeverAccepts,  // the connection is never completed: the backlog is full
    };
    static constexpr std::chrono::seconds kBound{30};

    explicit UpdateTestServer(Part part, std::string body = {}) : m_part(part) {
        m_headers = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        m_body = std::move(body);
        m_listener = Listen(part == Part::NeverAccepts ? 0 : 1, m_port);
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            m_hangUpRead = Socket(ends[0]);
            m_hangUpWrite = Socket(ends[1]);
        }
        if (part == Part::NeverAccepts) {
            // One connection the server never takes fills its queue: the
            // next one is never completed.
            m_filler = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(m_port));
            ::connect(m_filler.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
            return;
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~UpdateTestServer() {
        HangUp();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    UpdateTestServer(const UpdateTestServer&) = delete;
    UpdateTestServer& operator=(const UpdateTestServer&) = delete;

    int Port() const { return m_port; }

    // Closes the connection now (or as soon as there is one).
    void HangUp() { m_hangUpWrite.Reset(); }

    // Waits (at most kBound) until the request has been read; returns its bytes.
    std::string Request() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, kBound, [this] { return m_requestRead; });
        return m_request;
    }
    // Whether the client has closed its side (or the server has stopped).
    bool ClientLeft() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_clientLeft;
    }
    // Waits (at most kBound) until the client has closed its side.
    bool WaitUntilClientLeft() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [this] { return m_clientLeft; });
    }

  private:
    void Serve() {
        const auto end = std::chrono::steady_clock::now() + kBound;
        Socket client;
        if (WaitReadable(m_listener.Fd(), end)) {
            client = Socket(::accept4(m_listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC));
        }
        if (client.Fd() >= 0) {
            std::string request = ReadRequest(client.Fd(), end);
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_request = std::move(request);
                m_requestRead = true;
            }
            m_changed.notify_all();
            if (m_part == Part::Answer) {
                Send(client.Fd(), m_headers + m_body);
            } else if (m_part == Part::HeadersFirst) {
                Send(client.Fd(), m_headers);
            }
            WaitForEnd(client.Fd(), m_hangUpRead.Fd(), end);
            if (m_part == Part::HeadersFirst) {
                Send(client.Fd(), m_body);  // too late: nobody reads it
            }
        }
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_requestRead = true;
            m_clientLeft = true;
        }
        m_changed.notify_all();
    }

    static bool WaitReadable(int fd, std::chrono::steady_clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        return left.count() > 0 && ::poll(&entry, 1, static_cast<int>(left.count())) == 1;
    }
    static std::string ReadRequest(int fd, std::chrono::steady_clock::time_point end) {
        std::string request;
        char buffer[512];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 4096 &&
               WaitReadable(fd, end)) {
            const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0) {
                break;
            }
            request.append(buffer, static_cast<size_t>(count));
        }
        return request;
    }
    // Until the client closes its side, the server is told to hang up, or the bound.
    static void WaitForEnd(int fd, int hangUp, std::chrono::steady_clock::time_point end) {
        char buffer[512];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd entries[2] = {{fd, POLLIN, 0}, {hangUp, POLLIN, 0}};
            if (left.count() <= 0 || ::poll(entries, 2, static_cast<int>(left.count())) <= 0 ||
                entries[1].revents != 0 || ::recv(fd, buffer, sizeof buffer, 0) <= 0) {
                return;
            }
        }
    }
    static void Send(int fd, const std::string& bytes) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    const Part m_part;
    std::string m_headers;
    std::string m_body;
    int m_port = 0;
    Socket m_listener;
    Socket m_filler;
    Socket m_hangUpRead;  // readable (at its end) once the server is to hang up
    Socket m_hangUpWrite;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_request;
    bool m_requestRead = false;
    bool m_clientLeft = false;
};

}  // namespace wintest
