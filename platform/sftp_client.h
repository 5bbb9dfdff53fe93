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
  // local file (or a link standing at its name) is replaced. When the server
  // gives the file's size as it opens it, exactly that many bytes are read,
  // however much more it would send, and a file that does not fit in the
  // free space of the local file's disk is refused before any byte is read.
  // A server that gives no size is read to the file's end, the bytes counted
  // against that free space (looked at again when the count reaches it): a
  // file that does not fit, or never ends, fails before a byte would be
  // written past the free space, not on a full disk. A remote file that the
  // server says is no regular file (a device, a pipe) is refused before any
  // byte is read; one whose type the server does not give (no permissions,
  // or permission bits without the type bits) is read as a file. The bytes
  // go to a new temporary file beside the local one, renamed onto it once
  // all of them are written: a transfer that fails leaves the local file as
  // it was and no temporary file behind.
  bool Download(const QString& remotePath, const QString& localPath);

  // Copies the local file to the remote path without ever leaving a partial
  // file under that name: the bytes go to a new temporary file in the same
  // remote folder (<name>.<random>.part), which takes the remote path only
  // once it is whole. A file already there (not a folder) is first moved
  // aside to <name>.<random>.old, since SFTP version 3 (OpenSSH's) never
  // renames onto a taken name; the new file is renamed in and only then the
  // old one removed. When the new file cannot be renamed in, the old one is
  // moved back. On failure the temporary file is removed when the
  // connection still allows it, unless the remote path may be left without
  // a file: the error text then says so, and where the old and the new file
  // are.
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
