// known_hosts texts and host keys: any bytes read as a server's key blob or
// as a known_hosts file must neither crash nor break what the reader
// promises. A key it reads has a canonical form that reads back as the same
// key, from the blob and from a known_hosts line, and the host key
// preference is always the supported algorithms in some order.
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/ssh_known_hosts.h"
#include "platform/ssh_public_key.h"

namespace {

void CheckCanonical(const platform::SshPublicKey& key) {
  const std::optional<platform::SshPublicKey> again = platform::ParseKeyBlob(key.plainBlob);
  if (!again || again->certificate || again->plainBlob != key.plainBlob || !platform::SamePublicKey(*again, key)) {
    std::abort();
  }
  const std::optional<platform::SshPublicKey> fromText =
      platform::ReadKeyText(key.TypeName() + ' ' + key.plainBlob.toBase64() + " comment");
  if (!fromText || !platform::SameKey(*fromText, key.Plain())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString name = QStringLiteral("[127.0.0.1]:2222");

  // The bytes as the key a server presents.
  const std::optional<platform::SshPublicKey> presented = platform::ParseKeyBlob(bytes);
  if (presented) CheckCanonical(*presented);

  // The bytes as a known_hosts file, and every key its lines name.
  platform::SshPublicKey key;
  if (presented) key = presented->Plain();
  for (const QByteArray& line : bytes.split('\n')) {
    const qsizetype blank = line.indexOf(' ');
    if (blank < 0) continue;
    if (const std::optional<platform::SshPublicKey> read = platform::ReadKeyText(line.mid(blank + 1))) {
      CheckCanonical(*read);
      key = read->Plain();
    }
  }
  const platform::KnownHostStatus status = platform::LookUpHostKey(bytes, name, key);
  if (status < platform::KnownHostStatus::New || status > platform::KnownHostStatus::Certified) std::abort();

  const QList<QByteArray> supported = {"ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                       "ecdsa-sha2-nistp521-cert-v01@openssh.com", "ssh-ed25519", "ssh-rsa",
                                       "ssh-dss"};
  const QList<QByteArray> preferred = platform::PreferredHostKeyAlgorithms(bytes, name, supported);
  if (!preferred.isEmpty()) {
    if (preferred.size() != supported.size()) std::abort();
    for (const QByteArray& algorithm : supported) {
      if (preferred.count(algorithm) != 1) std::abort();
    }
  }
  return 0;
}
