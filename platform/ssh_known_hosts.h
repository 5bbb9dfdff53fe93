#pragma once
// An OpenSSH known_hosts file, read as OpenSSH's client reads it: the host
// key algorithms to ask a host for (the types recorded for it first), and
// the check of the key a session got (trust on first use, refusal of a
// changed or a revoked key).
#include <QByteArray>
#include <QList>
#include <QString>

#include <libssh2.h>

#include "platform/ssh_public_key.h"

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
// KnownHostName gives it) when it presents `key` (a plain key: of a
// certificate, its certified key).
enum class KnownHostStatus {
  New,        // no line names the host
  Known,      // a plain line names the host with this key
  Changed,    // plain lines name the host, none with this key
  Revoked,    // a @revoked line names the host with this key
  Certified,  // only @cert-authority lines name the host
};

// Reads the file as OpenSSH's client does for this decision. A line ends at
// LF (or at a NUL byte); lines that are empty or start with '#' after
// spaces and tabs are skipped. A line may start with one marker,
// @revoked or @cert-authority, ended by the first space of the line (or, with
// no space in it, by the first tab). The host field, ended by a space or a
// tab, is a comma list of patterns with '*' and '?', where a pattern
// starting with '!' that matches rules the line out, or one hashed name
// "|1|salt|hash". Then comes the key (see ReadKeyText), compared as a key.
// A line whose marker, hashed name or key cannot be read is skipped.
KnownHostStatus LookUpHostKey(const QByteArray& knownHosts, const QString& name, const SshPublicKey& key);

// The host key algorithms to offer the host, best first, when the file
// records keys for it: of `supported` (in their order), first those whose
// key type a plain line records for the host (a type whose first recorded
// key is also revoked does not count), then the others. Empty when no plain
// line records a readable key for the host: the default order stands.
QList<QByteArray> PreferredHostKeyAlgorithms(const QByteArray& knownHosts, const QString& name,
                                             const QList<QByteArray>& supported);

// The text of the file; a missing file reads as empty. False (and *error
// says why) when it exists and cannot be read.
bool ReadKnownHosts(const QString& path, QByteArray* text, QString* error);

// Checks the key of the session against `text`, read from knownHostsFile.
// Lines of the file are never rewritten: a new host is appended (its plain
// key, also when the server presented a certificate). A missing file (and
// its folder) is created when a host is added. Nothing is written when the
// key is refused.
HostKeyCheck CheckHostKey(LIBSSH2_SESSION* session, const QString& knownHostsFile, const QByteArray& text,
                          const QString& host, int port);

}  // namespace platform
