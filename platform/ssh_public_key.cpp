/*
 * Parses SSH public keys from wire blobs and from "type base64" text, checking them as OpenSSH
 * does, and reduces each to a canonical plain blob for comparison. The kTypes table maps every
 * accepted type name to a kind, a certificate flag and a curve. ReadKey reads the type name,
 * ReadPublicValues reads that kind's values and rebuilds plainBlob, and for a certificate
 * ReadCertificateBody checks the remaining fields, including the authority's key through a second
 * ReadKey that refuses certificates. ParseKeyBlob keeps a certificate's whole blob, and
 * ReadKeyText also requires the text's type name to agree with the blob. SameKey compares
 * certificates by whole blob, while SamePublicKey compares only plain keys.
 */
#include "platform/ssh_public_key.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <memory>

namespace platform {
namespace {

using Kind = SshPublicKey::Kind;

// The type names OpenSSH knows, with the short name that a blob may also
// use for a plain type (letter case not counted there).
struct TypeEntry {
  const char* name;
  const char* shortName;  // only for plain types
  Kind kind;
  bool certificate;
  // The OpenSSL NID of the curve for ECDSA types; 0 for every other kind.
  int curve;
};

// Lookups scan in this order and take the first hit, so a short name such as "RSA" resolves to the
// ssh-rsa entry. The three RSA names all rebuild the same "ssh-rsa" plain blob, so which of them
// wins does not change the key.
constexpr TypeEntry kTypes[] = {
    {"ssh-ed25519", "ED25519", Kind::Ed25519, false, 0},
    {"ssh-ed25519-cert-v01@openssh.com", nullptr, Kind::Ed25519, true, 0},
    {"sk-ssh-ed25519@openssh.com", "ED25519-SK", Kind::Ed25519Sk, false, 0},
    {"sk-ssh-ed25519-cert-v01@openssh.com", nullptr, Kind::Ed25519Sk, true, 0},
    {"ecdsa-sha2-nistp256", "ECDSA", Kind::Ecdsa, false, NID_X9_62_prime256v1},
    {"ecdsa-sha2-nistp256-cert-v01@openssh.com", nullptr, Kind::Ecdsa, true, NID_X9_62_prime256v1},
    {"ecdsa-sha2-nistp384", "ECDSA", Kind::Ecdsa, false, NID_secp384r1},
    {"ecdsa-sha2-nistp384-cert-v01@openssh.com", nullptr, Kind::Ecdsa, true, NID_secp384r1},
    {"ecdsa-sha2-nistp521", "ECDSA", Kind::Ecdsa, false, NID_secp521r1},
    {"ecdsa-sha2-nistp521-cert-v01@openssh.com", nullptr, Kind::Ecdsa, true, NID_secp521r1},
    {"sk-ecdsa-sha2-nistp256@openssh.com", "ECDSA-SK", Kind::EcdsaSk, false, NID_X9_62_prime256v1},
    {"sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", nullptr, Kind::EcdsaSk, true, NID_X9_62_prime256v1},
    {"webauthn-sk-ecdsa-sha2-nistp256@openssh.com", "ECDSA-SK", Kind::EcdsaSk, false, NID_X9_62_prime256v1},
    {"ssh-dss", "DSA", Kind::Dsa, false, 0},
    {"ssh-dss-cert-v01@openssh.com", nullptr, Kind::Dsa, true, 0},
    {"ssh-rsa", "RSA", Kind::Rsa, false, 0},
    {"ssh-rsa-cert-v01@openssh.com", nullptr, Kind::Rsa, true, 0},
    {"rsa-sha2-256", "RSA", Kind::Rsa, false, 0},
    {"rsa-sha2-256-cert-v01@openssh.com", nullptr, Kind::Rsa, true, 0},
    {"rsa-sha2-512", "RSA", Kind::Rsa, false, 0},
    {"rsa-sha2-512-cert-v01@openssh.com", nullptr, Kind::Rsa, true, 0},
};

bool IsEcdsa(Kind kind) { return kind == Kind::Ecdsa || kind == Kind::EcdsaSk; }

// A name exactly as the table spells it.
const TypeEntry* ByName(QByteArrayView name) {
  for (const TypeEntry& t : kTypes) {
    if (name == QByteArrayView(t.name)) return &t;
  }
  return nullptr;
}

// A blob's type: a name, or the short name of a plain type in any case.
const TypeEntry* ByBlobName(QByteArrayView name) {
  for (const TypeEntry& t : kTypes) {
    if (name == QByteArrayView(t.name)) return &t;
    // qstrnicmp compares case-insensitively over both full lengths. So "ed25519" matches
    // "ED25519", but "ED25519X" matches no entry.
    if (t.shortName && qstrnicmp(name.data(), name.size(), t.shortName, qsizetype(std::strlen(t.shortName))) == 0) {
      return &t;
    }
  }
  return nullptr;
}

// Any other curve name gives 0, which equals no ECDSA entry's curve, so a blob naming an unknown
// curve fails the comparison in ReadPublicValues.
int CurveOfName(QByteArrayView curve) {
  if (curve == QByteArrayView("nistp256")) return NID_X9_62_prime256v1;
  if (curve == QByteArrayView("nistp384")) return NID_secp384r1;
  if (curve == QByteArrayView("nistp521")) return NID_secp521r1;
  return 0;
}

// Every value but the two named NIDs yields "nistp521". Callers pass curves taken from kTypes.
const char* NameOfCurve(int curve) {
  switch (curve) {
    case NID_X9_62_prime256v1: return "nistp256";
    case NID_secp384r1: return "nistp384";
    default: return "nistp521";
  }
}

// An SSH string is a 4-byte big-endian length followed by the bytes. For example, "ssh-rsa"
// becomes 00 00 00 07 followed by its 7 bytes.
void PutString(QByteArray* out, QByteArrayView bytes) {
  const quint32 n = quint32(bytes.size());
  const char length[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  out->append(length, 4);
  out->append(bytes.data(), bytes.size());
}

// An unsigned number given by its significant bytes, as an SSH mpint.
void PutBignum(QByteArray* out, const QByteArray& magnitude) {
  // A leading byte with its top bit set would read as negative, so a zero byte is put first. The
  // magnitude 80 is written as 00 00 00 02 00 80, and zero, an empty magnitude, as a zero-length
  // string.
  if (!magnitude.isEmpty() && (quint8(magnitude[0]) & 0x80)) {
    PutString(out, QByteArray(1, '\0') + magnitude);
  } else {
    PutString(out, magnitude);
  }
}

// This relies on the magnitude having no leading zero byte, which Bignum strips. For example, the
// magnitude 01 00 gives top = 1 and 1*8 + 1 = 9 bits.
int Bits(const QByteArray& magnitude) {
  if (magnitude.isEmpty()) return 0;
  int top = 0;
  for (quint8 b = quint8(magnitude[0]); b; b >>= 1) ++top;
  return int(magnitude.size() - 1) * 8 + top;
}

// Fields of the wire format, read the way OpenSSH's buffer reads them.
class Reader {
 public:
  explicit Reader(QByteArrayView data) : data_(data) {}
  bool AtEnd() const { return at_ == data_.size(); }

  bool U32(quint32* value) {
    if (data_.size() - at_ < 4) return false;
    const auto* p = reinterpret_cast<const quint8*>(data_.data() + at_);
    *value = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    at_ += 4;
    return true;
  }
  bool U64() {
    if (data_.size() - at_ < 8) return false;
    at_ += 8;
    return true;
  }
  bool String(QByteArrayView* value = nullptr) {
    quint32 length = 0;
    if (!U32(&length)) return false;
    // The length is compared as unsigned against what remains, so a length near 2^32 cannot wrap
    // past the end.
    if (length > quint32(data_.size() - at_)) return false;
    if (value) *value = data_.sliced(at_, qsizetype(length));
    at_ += qsizetype(length);
    return true;
  }
  // A text: a NUL byte is allowed only as its last byte, where it ends it.
  bool CString(QByteArrayView* value = nullptr) {
    QByteArrayView bytes;
    if (!String(&bytes)) return false;
    const qsizetype nul = bytes.indexOf('\0');
    // "ab\0" reads as "ab", while "a\0b" is refused.
    if (nul >= 0 && nul < bytes.size() - 1) return false;
    if (value) *value = nul >= 0 ? bytes.first(nul) : bytes;
    return true;
  }
  // A non-negative mpint of at most 16384 bits (one more byte for the sign),
  // as its significant bytes.
  bool Bignum(QByteArray* magnitude) {
    QByteArrayView bytes;
    if (!String(&bytes)) return false;
    constexpr qsizetype kMaxBytes = 16384 / 8;
    // A top bit set on the first byte means a negative mpint, which is refused.
    if (!bytes.isEmpty() && (quint8(bytes[0]) & 0x80)) return false;
    // At most 2048 magnitude bytes, with one more allowed only if it is a leading zero. Leading
    // zeros are then stripped, so Bits and PutBignum see only significant bytes.
    if (bytes.size() > kMaxBytes + 1 || (bytes.size() == kMaxBytes + 1 && bytes[0] != '\0')) return false;
    while (!bytes.isEmpty() && bytes[0] == '\0') bytes = bytes.sliced(1);
    *magnitude = bytes.toByteArray();
    return true;
  }

 private:
  QByteArrayView data_;
  qsizetype at_ = 0;
};

struct GroupFree {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

// An uncompressed point of the curve that is a valid public key: on the
// curve, not at infinity, in the group of the curve's order, coordinates of
// sensible size.
bool IsValidPoint(int curve, QByteArrayView point) {
  // 133 bytes hold the format byte plus two 66-byte coordinates, enough for P-521's 521 bits.
  constexpr qsizetype kMaxPoint = (528 * 2 / 8) + 1;
  if (point.isEmpty() || point.size() > kMaxPoint || quint8(point[0]) != POINT_CONVERSION_UNCOMPRESSED) return false;
  const std::unique_ptr<EC_GROUP, GroupFree> group(EC_GROUP_new_by_curve_name(curve));
  const std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  if (!group || !ctx) return false;
  const std::unique_ptr<EC_POINT, PointFree> q(EC_POINT_new(group.get()));
  const std::unique_ptr<EC_POINT, PointFree> nq(EC_POINT_new(group.get()));
  const BnPtr x(BN_new()), y(BN_new()), order(BN_new()), limit(BN_new());
  if (!q || !nq || !x || !y || !order || !limit) return false;
  if (EC_POINT_oct2point(group.get(), q.get(), reinterpret_cast<const unsigned char*>(point.data()),
                         size_t(point.size()), ctx.get()) != 1) {
    return false;
  }
  if (EC_POINT_is_at_infinity(group.get(), q.get())) return false;
  if (EC_GROUP_get_order(group.get(), order.get(), ctx.get()) != 1 ||
      EC_POINT_get_affine_coordinates(group.get(), q.get(), x.get(), y.get(), ctx.get()) != 1) {
    return false;
  }
  // For P-256 the order has 256 bits, so half is 128 and a coordinate of 128 bits or fewer is
  // refused.
  const int half = BN_num_bits(order.get()) / 2;
  if (BN_num_bits(x.get()) <= half || BN_num_bits(y.get()) <= half) return false;
  // Multiplying by the group order must give infinity, which puts the point in the curve's
  // prime-order group.
  if (EC_POINT_mul(group.get(), nq.get(), nullptr, q.get(), order.get(), ctx.get()) != 1 ||
      EC_POINT_is_at_infinity(group.get(), nq.get()) != 1) {
    return false;
  }
  // Both coordinates must be below order - 1.
  if (!BN_sub(limit.get(), order.get(), BN_value_one())) return false;
  return BN_cmp(x.get(), limit.get()) < 0 && BN_cmp(y.get(), limit.get()) < 0;
}

// The public values of a key of this type, from the reader; writes the
// canonical plain blob. blobName is the type name as the blob gave it.
bool ReadPublicValues(Reader& in, const TypeEntry& type, QByteArrayView blobName, SshPublicKey* key) {
  // kind and plainBlob are written even when reading fails later, so a caller uses *key only on a
  // true result.
  key->kind = type.kind;
  QByteArray& out = key->plainBlob;
  out.clear();
  switch (type.kind) {
    case Kind::Rsa: {
      QByteArray e, n;
      // A modulus of 1023 bits or fewer is refused. e and n are re-encoded, so a padded encoding
      // of the same number yields the same plain blob.
      if (!in.Bignum(&e) || !in.Bignum(&n) || Bits(n) < 1024) return false;
      PutString(&out, "ssh-rsa");
      PutBignum(&out, e);
      PutBignum(&out, n);
      return true;
    }
    case Kind::Dsa: {
      QByteArray p, q, g, y;
      if (!in.Bignum(&p) || !in.Bignum(&q) || !in.Bignum(&g) || !in.Bignum(&y)) return false;
      PutString(&out, "ssh-dss");
      for (const QByteArray* v : {&p, &q, &g, &y}) PutBignum(&out, *v);
      return true;
    }
    case Kind::Ecdsa:
    case Kind::EcdsaSk: {
      // The curve comes from the blob's own type name, which must name one.
      const TypeEntry* named = ByName(blobName);
      QByteArrayView curveName, point, application;
      if (!named || !IsEcdsa(named->kind) || !in.CString(&curveName)) return false;
      key->curve = named->curve;
      // The curve string inside the blob must match the curve of the blob's type name, and the
      // point must pass IsValidPoint.
      if (CurveOfName(curveName) != key->curve || !in.String(&point) || !IsValidPoint(key->curve, point)) return false;
      if (type.kind == Kind::EcdsaSk && !in.CString(&application)) return false;
      if (type.kind == Kind::EcdsaSk) {
        // The canonical name is always written, so a webauthn-sk key and an sk-ecdsa key with the
        // same point and application get the same plainBlob and compare as the same public key.
        PutString(&out, "sk-ecdsa-sha2-nistp256@openssh.com");
      } else {
        PutString(&out, QByteArray("ecdsa-sha2-") + NameOfCurve(key->curve));
      }
      PutString(&out, NameOfCurve(key->curve));
      PutString(&out, point);
      if (type.kind == Kind::EcdsaSk) PutString(&out, application);
      return true;
    }
    case Kind::Ed25519:
    case Kind::Ed25519Sk: {
      QByteArrayView pk, application;
      if (!in.String(&pk) || pk.size() != 32) return false;
      if (type.kind == Kind::Ed25519Sk && !in.CString(&application)) return false;
      PutString(&out, type.kind == Kind::Ed25519Sk ? "sk-ssh-ed25519@openssh.com" : "ssh-ed25519");
      PutString(&out, pk);
      if (type.kind == Kind::Ed25519Sk) PutString(&out, application);
      return true;
    }
  }
  return false;
}

// ReadCertificateBody and ReadKey call each other, so this declaration comes first.
bool ReadKey(Reader& in, bool allowCertificate, SshPublicKey* key);

// Pairs of strings (a certificate's options and extensions).
bool IsPairList(QByteArrayView list) {
  // An empty list passes, and a list ending in an unpaired string fails.
  Reader pairs(list);
  while (!pairs.AtEnd()) {
    if (!pairs.String() || !pairs.String()) return false;
  }
  return true;
}

// What follows a certificate's key: serial, type (user or host), id,
// principals, validity, options, extensions, a reserved field, the key of
// its authority (a plain key) and the signature.
bool ReadCertificateBody(Reader& in) {
  quint32 type = 0;
  QByteArrayView principals, options, extensions, authority, signature;
  if (!in.U64() || !in.U32(&type) || !in.CString() || !in.String(&principals) || !in.U64() || !in.U64() ||
      !in.String(&options) || !in.String(&extensions) || !in.String() || !in.String(&authority) ||
      !in.String(&signature)) {
    return false;
  }
  // Type values other than 1 and 2 are refused.
  if (type != 1 && type != 2) return false;
  Reader names(principals);
  // At most 256 principals, each a string that may end in a NUL.
  for (int count = 0; !names.AtEnd(); ++count) {
    if (count >= 256 || !names.CString()) return false;
  }
  if (!IsPairList(options) || !IsPairList(extensions)) return false;
  Reader authorityKey(authority);
  SshPublicKey ca;
  // The authority's key is read with certificates refused, which stops the recursion at one level.
  if (!ReadKey(authorityKey, false, &ca)) return false;
  // The signature names its algorithm first.
  Reader signatureFields(signature);
  // Only the signature's algorithm name is read. The signature itself is not checked against the
  // authority's key.
  return !signature.isEmpty() && signatureFields.CString();
}

// Trailing bytes after the last field make the key unreadable, through the final AtEnd.
bool ReadKey(Reader& in, bool allowCertificate, SshPublicKey* key) {
  QByteArrayView name;
  if (!in.CString(&name)) return false;
  const TypeEntry* type = ByBlobName(name);
  if (!type || (type->certificate && !allowCertificate)) return false;
  key->certificate = type->certificate;
  // The curve is reset so that a non-ECDSA key carries curve 0. The ECDSA branch of
  // ReadPublicValues sets it.
  key->curve = 0;
  if (type->certificate && !in.String()) return false;  // the nonce
  if (!ReadPublicValues(in, *type, name, key)) return false;
  if (type->certificate && !ReadCertificateBody(in)) return false;
  return in.AtEnd();
}

// Base64 decoded as OpenSSH decodes it: whitespace anywhere is skipped;
// padding must be complete, followed by nothing but whitespace, and the
// bits past the last whole byte must be zero.
std::optional<QByteArray> DecodeBase64(QByteArrayView text) {
  // For example, "QQ==": the first 'Q' (16) sets partial to 64, and the second emits 64 | 1 = 'A'
  // and leaves partial 0. Then "==" closes state 2, giving "A". "QR==" leaves partial 16 and is
  // refused.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  QByteArray out;
  int state = 0;
  quint8 partial = 0;  // bits of the byte being formed
  qsizetype i = 0;
  bool padded = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (isSpace(c)) continue;
    if (c == '=') {
      padded = true;
      break;
    }
    // A NUL is excluded because strchr would otherwise find the alphabet's terminator.
    const char* at = c ? std::strchr(kAlphabet, c) : nullptr;
    if (!at) return std::nullopt;
    const quint8 v = quint8(at - kAlphabet);
    switch (state) {
      case 0: partial = quint8(v << 2); break;
      case 1:
        out += char(partial | (v >> 4));
        partial = quint8((v & 0x0f) << 4);
        break;
      case 2:
        out += char(partial | (v >> 2));
        partial = quint8((v & 0x03) << 6);
        break;
      case 3: out += char(partial | v); partial = 0; break;
    }
    state = (state + 1) % 4;
  }
  if (!padded) {
    if (state != 0) return std::nullopt;
    return out;
  }
  ++i;  // past the first '='
  // Padding at the start of a group, or after a single character, cannot complete a byte.
  if (state == 0 || state == 1) return std::nullopt;
  if (state == 2) {
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i == text.size() || text[i] != '=') return std::nullopt;
    ++i;
  }
  for (; i < text.size(); ++i) {
    if (!isSpace(text[i])) return std::nullopt;
  }
  if (partial != 0) return std::nullopt;
  return out;
}

// Only space and tab separate the words of a key line.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The same canonical plain name that ReadPublicValues writes first in plainBlob. Certificate type
// names are never produced.
QByteArray SshPublicKey::TypeName() const {
  switch (kind) {
    case Kind::Rsa: return "ssh-rsa";
    case Kind::Dsa: return "ssh-dss";
    case Kind::Ecdsa: return QByteArray("ecdsa-sha2-") + NameOfCurve(curve);
    case Kind::Ed25519: return "ssh-ed25519";
    case Kind::EcdsaSk: return "sk-ecdsa-sha2-nistp256@openssh.com";
    case Kind::Ed25519Sk: return "sk-ssh-ed25519@openssh.com";
  }
  return QByteArray();
}

// kind, curve and plainBlob are kept, so the result compares by SamePublicKey like the certified
// key.
SshPublicKey SshPublicKey::Plain() const {
  SshPublicKey plain = *this;
  plain.certificate = false;
  plain.certificateBlob.clear();
  return plain;
}

// Compares canonical plain blobs, so a certificate and the plain key it certifies compare equal
// here.
bool SamePublicKey(const SshPublicKey& a, const SshPublicKey& b) {
  return a.kind == b.kind && a.plainBlob == b.plainBlob;
}

// Two plain keys are equal when their plain blobs are equal. Two certificates must also have
// identical whole blobs, and a certificate never equals a plain key.
bool SameKey(const SshPublicKey& a, const SshPublicKey& b) {
  if (a.certificate != b.certificate) return false;
  if (a.certificate && a.certificateBlob != b.certificateBlob) return false;
  return SamePublicKey(a, b);
}

std::optional<SshPublicKey> ParseKeyBlob(QByteArrayView blob) {
  Reader in(blob);
  SshPublicKey key;
  if (!ReadKey(in, true, &key)) return std::nullopt;
  // Only a certificate keeps its whole blob, which SameKey then compares.
  if (key.certificate) key.certificateBlob = blob.toByteArray();
  return key;
}

// The text is "type base64" followed by anything. What follows the base64 word, such as a comment,
// is ignored.
std::optional<SshPublicKey> ReadKeyText(QByteArrayView text) {
  qsizetype typeEnd = 0;
  while (typeEnd < text.size() && !IsBlank(text[typeEnd])) ++typeEnd;
  // A type word with nothing after it is refused.
  if (typeEnd == text.size()) return std::nullopt;
  const TypeEntry* type = ByName(text.first(typeEnd));
  if (!type) return std::nullopt;
  qsizetype at = typeEnd;
  while (at < text.size() && IsBlank(text[at])) ++at;
  if (at == text.size()) return std::nullopt;
  qsizetype end = at;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  const std::optional<QByteArray> blob = DecodeBase64(text.sliced(at, end - at));
  if (!blob) return std::nullopt;
  std::optional<SshPublicKey> key = ParseKeyBlob(*blob);
  // The blob only has to agree in kind, certificate flag and curve. So text "rsa-sha2-256" with an
  // ssh-rsa blob is accepted, while "ssh-rsa" with an Ed25519 blob is refused.
  if (!key || key->kind != type->kind || key->certificate != type->certificate) return std::nullopt;
  if (IsEcdsa(type->kind) && key->curve != type->curve) return std::nullopt;
  return key;
}

// Only exact names resolve. The curve is 0 for non-ECDSA types, which PreferredHostKeyAlgorithms
// reads as "any curve".
std::optional<SshKeyAlgorithm> KeyAlgorithm(QByteArrayView name) {
  const TypeEntry* type = ByName(name);
  if (!type) return std::nullopt;
  return SshKeyAlgorithm{type->kind, type->curve};
}

}  // namespace platform
