#include "support/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

SilentTcpServer::SilentTcpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("silent server: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reads back the port it gave.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe(wake_) != 0) {
    ::close(listener_);
    throw std::runtime_error("silent server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      // Any event on the wake pipe ends the thread before any further accept.
      if (fds[1].revents) return;
      if (fds[0].revents & POLLIN) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          held_.push_back(fd);  // read nothing, answer nothing
          ++accepted_;
        }
      }
    }
  });
}

SilentTcpServer::~SilentTcpServer() {
  const char c = 1;
  // One byte wakes the poll; the thread is joined before held_ is closed, since only that thread
  // adds to it.
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], &c, 1);
  if (thread_.joinable()) thread_.join();
  for (int fd : held_) ::close(fd);
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

QString SilentTcpServer::BaseAddress() const {
  return QStringLiteral("https://127.0.0.1:") + QString::number(port_) + QStringLiteral("/db/");
}

}  // namespace testsupport
