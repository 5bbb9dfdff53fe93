#pragma once
// SSH/SFTP client over libssh2: one connection authenticated by password,
// the host key always checked against an OpenSSH known_hosts file (a new host
// is remembered on first use, a changed key is refused), and whole-file
// downloads and uploads. Every call answers true/false; Error() says why.
// Error texts never contain the password.
//
// Waits: every call waits at most timeoutSeconds for the server to make
// progress. Once a wait has run out, or the connection broke, the connection
// is cut at once, so nothing afterwards (closing the file, the SFTP channel,
// the session) waits on that server again.
#include <QString>

#include <memory>

namespace platform {

struct SshSettings {
  QString host;
  int port = 22;
  QString user;
  QString password;
  // OpenSSH known_hosts file, required: with an empty path Connect fails
  // before anything is sent to the server.
  QString knownHostsFile;
  // Limit for the name lookup, for the TCP connect and for every single
  // wait on the server afterwards (not for a whole transfer). 0 or less:
  // wait for ever.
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
  // False once a wait ran out or the connection broke, even before
  // Disconnect.
  bool IsConnected() const;

  // Copies the remote file into the local one, from its start; an existing
  // local file is replaced. The local file is opened only once the remote one
  // is open, so a missing remote file leaves the local copy untouched. A
  // transfer that breaks off leaves what arrived so far.
  bool Download(const QString& remotePath, const QString& localPath);

  // Copies the local file to the remote path without ever leaving a partial
  // file under that name: the bytes go to a new temporary file in the same
  // remote folder (<name>.<random>.part), which is renamed over the remote
  // path only once it is whole. A server that will not rename over an
  // existing file (SFTP version 3, as OpenSSH's) has the old file removed
  // just before the rename. On failure the temporary file is removed when
  // the connection still allows it; the remote path keeps what it held.
  bool Upload(const QString& localPath, const QString& remotePath);

  // Closes the SFTP channel, the SSH session and the socket. Safe to call
  // when not connected.
  void Disconnect();

  // Text of the last failure; empty after a call that succeeded.
  QString Error() const;
  // Text of a problem that did not stop the last Connect: a new host whose
  // key could not be written to the known_hosts file (so it will be new
  // again next time). Empty otherwise.
  QString Warning() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace platform
