// The far ends the port tests hold, each on the one descriptor holder the ports use
// (UniqueFd): a pseudo-terminal pair whose master side plays the drive, and a listening
// socket and its accepted connections playing the gateway. Loopback only.
// Not for the drive simulator (test_drivesim.cpp runs the real one).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comm_test_support.h"
#include "serial/reader_posix.h"

namespace torvane::testing {

using Bytes = std::vector<uint8_t>;

// Waits for `fd` to be readable within what is left of `deadline`, then reads.
inline ssize_t ReadBefore(int fd, Clock::time_point deadline, uint8_t* buffer, size_t size) {
    pollfd in{fd, POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || ::poll(&in, 1, static_cast<int>(left.count())) <= 0) return -1;
    return ::read(fd, buffer, size);
}

// What the port sent, up to `want` bytes or until `limit` passes.
inline Bytes ReadUpTo(int fd, size_t want, Clock::duration limit) {
    Bytes got;
    const auto deadline = Clock::now() + limit;
    while (got.size() < want) {
        uint8_t buffer[512];
        const ssize_t n = ReadBefore(fd, deadline, buffer, sizeof buffer);
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

// Writes all of `bytes` to a terminal, or to a socket without SIGPIPE (a test failure if
// the far end will not take them).
inline void WriteAll(int fd, const Bytes& bytes, bool socket) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = socket
                              ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                              : ::write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0) << std::strerror(errno);
        done += static_cast<size_t>(n);
    }
}

// A pseudo-terminal pair. The keeper holds the slave side open for the whole test, as a
// second opener, so the terminal survives the port closing and reopening it.
class PtyPair {
  public:
    PtyPair() {
        m_master.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!m_master || ::grantpt(m_master.Get()) != 0 || ::unlockpt(m_master.Get()) != 0) return;
        path = ::ptsname(m_master.Get());
        m_keeper.Reset(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    }
    bool Ok() const { return m_master && m_keeper; }
    int Keeper() const { return m_keeper.Get(); }
    void CloseMaster() { m_master.Reset(); }
    void Write(const Bytes& bytes) { WriteAll(m_master.Get(), bytes, false); }
    Bytes Read(size_t want, Clock::duration limit) { return ReadUpTo(m_master.Get(), want, limit); }
    // Whether the terminal refuses further opens by ordinary users.
    bool Exclusive() const {
        int exclusive = -1;
        ::ioctl(m_keeper.Get(), TIOCGEXCL, &exclusive);
        return exclusive == 1;
    }
    // Bytes waiting in the slave side's input queue, that is, not yet taken by the port.
    int Queued() const {
        int n = -1;
        ::ioctl(m_keeper.Get(), TIOCINQ, &n);
        return n;
    }

    std::string path;

  private:
    UniqueFd m_master;
    UniqueFd m_keeper;
};

// One end of a connection, held by the test: the gateway's side.
class Peer {
  public:
    explicit Peer(int fd = -1) : m_fd(fd) {}
    bool Ok() const { return static_cast<bool>(m_fd); }
    int Fd() const { return m_fd.Get(); }
    void Send(const Bytes& bytes) { WriteAll(m_fd.Get(), bytes, true); }
    Bytes Receive(size_t want, Clock::duration limit) { return ReadUpTo(m_fd.Get(), want, limit); }
    // Whether the port's side ends the connection within `limit`, sending nothing more.
    bool SeesTheEnd(Clock::duration limit) {
        uint8_t byte = 0;
        return ReadBefore(m_fd.Get(), Clock::now() + limit, &byte, 1) == 0;
    }
    // Waits until the port's side has taken in everything sent (acknowledged it): the
    // bytes are then in its receive queue, whether or not its reader has read them.
    bool AllTakenIn(Clock::duration limit) const {
        const auto deadline = Clock::now() + limit;
        int unacknowledged = -1;
        while ((::ioctl(m_fd.Get(), TIOCOUTQ, &unacknowledged) != 0 || unacknowledged != 0) &&
               Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return unacknowledged == 0;
    }
    // Closes the connection: the ordinary way (FIN), or with a reset (RST), as a gateway
    // that restarts does.
    void Close(bool reset = false) {
        if (m_fd && reset) {
            const linger now{1, 0};
            ::setsockopt(m_fd.Get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        m_fd.Reset();
    }

  private:
    UniqueFd m_fd;
};

// A listening socket on a loopback address and a free port.
class Listener {
  public:
    explicit Listener(int family = AF_INET, int backlog = 4) {
        m_fd.Reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET6) {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
            in6.sin6_family = AF_INET6;
            in6.sin6_addr = in6addr_loopback;
            length = sizeof in6;
        } else {
            auto& in4 = reinterpret_cast<sockaddr_in&>(address);
            in4.sin_family = AF_INET;
            in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof in4;
        }
        if (!m_fd || ::bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            (backlog >= 0 && ::listen(m_fd.Get(), backlog) != 0) ||
            ::getsockname(m_fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            m_fd.Reset();
            return;
        }
        m_port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                          : reinterpret_cast<sockaddr_in&>(address).sin_port);
    }
    bool Ok() const { return static_cast<bool>(m_fd); }
    int Port() const { return m_port; }
    // The next connection, or a Peer that is not Ok once `limit` has passed.
    Peer Accept(Clock::duration limit = 2s) {
        pollfd in{m_fd.Get(), POLLIN, 0};
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
        if (::poll(&in, 1, static_cast<int>(ms)) <= 0) return Peer();
        return Peer(::accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

  private:
    UniqueFd m_fd;
    int m_port = 0;
};

}  // namespace torvane::testing
