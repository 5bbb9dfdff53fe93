#pragma once
// SSH/SFTP client over libssh2: one connection authenticated by password,
// the host key checked against an OpenSSH known_hosts file (a new host is
// remembered on first use, a changed key is refused), and whole-file
// downloads and uploads. Every call answers true/false; Error() says why.
// Error texts never contain the password.
#include <QString>

#include <memory>

namespace platform {

struct SshSettings {
  QString host;
  int port = 22;
  QString user;
  QString password;
  // OpenSSH known_hosts file. Empty: no host-key check at all (any key is
  // accepted and nothing is written).
  QString knownHostsFile;
  // Limit for the TCP connect and for every single wait on the server
  // afterwards (not for a whole transfer). 0 or less: wait for ever.
  int timeoutSeconds = 30;
};

class SftpClient {
 public:
  SftpClient();
  ~SftpClient();
  SftpClient(const SftpClient&) = delete;
  SftpClient& operator=(const SftpClient&) = delete;

  // Opens the TCP connection, makes the SSH handshake, checks the host key,
  // authenticates by password and opens the "sftp" subsystem. A client that
  // is already connected is disconnected first.
  bool Connect(const SshSettings& settings);
  bool IsConnected() const;

  // Copies the remote file into the local one, from its start; an existing
  // local file is replaced. The local file is opened only once the remote one
  // is open, so a missing remote file leaves the local copy untouched. A
  // transfer that breaks off leaves what arrived so far.
  bool Download(const QString& remotePath, const QString& localPath);

  // Copies the local file to the remote path; a remote file of that name is
  // truncated and rewritten, a missing one is created.
  bool Upload(const QString& localPath, const QString& remotePath);

  // Closes the SFTP channel, the SSH session and the socket. Safe to call
  // when not connected.
  void Disconnect();

  // Text of the last failure; empty after a call that succeeded.
  QString Error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace platform
