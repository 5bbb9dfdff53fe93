#pragma once
// SSH public keys read as OpenSSH's client reads them: from the wire format
// (a "blob") and from the "<type> <base64>" text of a known_hosts line, and
// compared as keys, not as the bytes that happen to encode them (an RSA
// modulus written with a leading zero byte is the same key).
//
// Readable are the key types that OpenSSH 9 knows: RSA (also under the names
// of its signature algorithms), DSA, ECDSA on the three NIST curves, Ed25519,
// their security-key forms and their certificates. A key is refused the way
// OpenSSH refuses it: an RSA modulus below 1024 bits, an ECDSA point that is
// not a valid point of its curve, an Ed25519 key of the wrong size, bytes
// left over after the key, and so on. Of a certificate the structure is
// checked, not the signature of its authority.
#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace platform {

struct SshPublicKey {
  enum class Kind { Rsa, Dsa, Ecdsa, Ed25519, EcdsaSk, Ed25519Sk };
  Kind kind = Kind::Ed25519;
  // OpenSSL's number of the curve for the two ECDSA kinds, else 0.
  int curve = 0;
  bool certificate = false;
  // The plain key (the certified key of a certificate) in its canonical
  // wire format, as OpenSSH writes it: two keys are the same key exactly
  // when these are equal.
  QByteArray plainBlob;
  // A certificate's blob as it was read; empty for a plain key.
  QByteArray certificateBlob;

  // The name of the plain key's type as known_hosts writes it, e.g.
  // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa".
  QByteArray TypeName() const;
  // The key a certificate certifies; a plain key itself.
  SshPublicKey Plain() const;
};

// The same key of the same type (a certificate equals only the same
// certificate).
bool SameKey(const SshPublicKey& a, const SshPublicKey& b);
// The same public key, whether or not either is a certificate of it.
bool SamePublicKey(const SshPublicKey& a, const SshPublicKey& b);

// A key in wire format; nothing when OpenSSH would not read it.
std::optional<SshPublicKey> ParseKeyBlob(QByteArrayView blob);

// The key at the start of text, written as a known_hosts line writes it:
// a type name, blanks (spaces or tabs), the base64 of the blob up to the next
// blank or the end. Whitespace inside the base64 (CR, FF, VT, LF) is
// skipped, as OpenSSH's decoder skips it; the type named must be the blob's
// own (an RSA signature name stands for an RSA key). Nothing when OpenSSH's
// client would skip the line for its key.
std::optional<SshPublicKey> ReadKeyText(QByteArrayView text);

// What a host key algorithm name stands for: the plain kind of its keys and,
// for ECDSA, the curve (0: any). Nothing for a name OpenSSH does not know.
struct SshKeyAlgorithm {
  SshPublicKey::Kind kind;
  int curve;
};
std::optional<SshKeyAlgorithm> KeyAlgorithm(QByteArrayView name);

}  // namespace platform
