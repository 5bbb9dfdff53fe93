#pragma once
// MD5 digests as 32 upper-case hexadecimal digits.
#include <QString>

#include <optional>

// Digest of a whole file; empty optional (and erro filled) when the file
// cannot be opened or read.
std::optional<QString> MD5Arquivo(const QString& arquivo, QString* erro = nullptr);
// Digest of a text, one byte per UTF-16 code unit (0x3F above 127).
QString MD5Texto(const QString& texto);
