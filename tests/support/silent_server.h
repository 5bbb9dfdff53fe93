#pragma once
// A TCP server on 127.0.0.1 that accepts every connection and never sends a
// byte: to a client it looks like a service that hangs before TLS even
// starts. Stops in its destructor (the held connections are closed then).
#include <QString>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace testsupport {

class SilentTcpServer {
 public:
  SilentTcpServer();
  ~SilentTcpServer();
  SilentTcpServer(const SilentTcpServer&) = delete;
  SilentTcpServer& operator=(const SilentTcpServer&) = delete;

  int Port() const { return port_; }
  // "https://127.0.0.1:<port>/db/": the form of the service's base addresses.
  QString BaseAddress() const;
  // Connections accepted so far.
  std::size_t Accepted() const { return accepted_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<std::size_t> accepted_{0};
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace testsupport
