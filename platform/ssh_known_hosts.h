#pragma once
// Checks the host key of an SSH session (after its handshake) against an
// OpenSSH known_hosts file: trust on first use, refusal of a changed key.
#include <QString>

#include <libssh2.h>

namespace platform {

struct HostKeyCheck {
  enum class Outcome {
    Known,    // the file holds this host with this key
    Added,    // the host was not in the file; its key has been appended
    Changed,  // the file holds this host with another key: refuse
    Failed,   // the key could not be checked (no key, unreadable file)
  };
  Outcome outcome = Outcome::Failed;
  // Why, for Changed and Failed. For Added, non-empty when the key could not
  // be written to the file (the connection may still go on).
  QString message;
};

// The host as known_hosts names it, in lower case: "host" for port 22,
// "[host]:port" for any other port.
QString KnownHostName(const QString& host, int port);

// Lines of the file that libssh2 cannot read (comments, markers, key types
// it does not know) are skipped when checking and left untouched: a new host
// is appended, the rest of the file is never rewritten. A missing file (and
// its folder) is created when a host is added.
HostKeyCheck CheckHostKey(LIBSSH2_SESSION* session, const QString& knownHostsFile, const QString& host, int port);

}  // namespace platform
