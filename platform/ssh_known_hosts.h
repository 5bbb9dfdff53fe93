#pragma once
// Checks the host key of an SSH session (after its handshake) against an
// OpenSSH known_hosts file: trust on first use, refusal of a changed or a
// revoked key.
#include <QByteArray>
#include <QString>

#include <libssh2.h>

namespace platform {

struct HostKeyCheck {
  enum class Outcome {
    Known,    // the file holds this host with this key
    Added,    // the host was not in the file; its key has been appended
    Changed,  // the file holds this host with another key: refuse
    Revoked,  // the file marks this key as revoked for this host: refuse
    Failed,   // the key could not be checked (no key, unreadable file, a
              // host that only certificates may vouch for): refuse
  };
  Outcome outcome = Outcome::Failed;
  // Why, for Changed, Revoked and Failed. For Added, non-empty when the key
  // could not be written to the file (the connection may still go on).
  QString message;
};

// The host as known_hosts names it, in lower case: "host" for port 22,
// "[host]:port" for any other port.
QString KnownHostName(const QString& host, int port);

// What the text of a known_hosts file says of the host `name` (as
// KnownHostName gives it) when it presents the key `keyBlob` (the key in SSH
// wire format, as base64 in the file's lines).
enum class KnownHostStatus {
  New,        // no line names the host
  Known,      // a plain line names the host with this key
  Changed,    // plain lines name the host, none with this key
  Revoked,    // a @revoked line names the host with this key
  Certified,  // only @cert-authority lines name the host
};

// Reads the file as OpenSSH's client does for this decision: comment and
// blank lines are skipped; a line may start with the marker @revoked or
// @cert-authority; the host field is a comma list of patterns with '*' and
// '?', where a pattern starting with '!' that matches rules the line out, or
// one hashed name "|1|salt|hash"; then the key type and the key in base64.
// A line that cannot be read (unknown marker, bad hashed name, no key, a key
// whose base64 does not decode to its type) is skipped.
KnownHostStatus LookUpHostKey(const QByteArray& knownHosts, const QString& name, const QByteArray& keyBlob);

// Lines of the file are never rewritten: a new host is appended. A missing
// file (and its folder) is created when a host is added. Nothing is written
// when the key is refused.
HostKeyCheck CheckHostKey(LIBSSH2_SESSION* session, const QString& knownHostsFile, const QString& host, int port);

}  // namespace platform
