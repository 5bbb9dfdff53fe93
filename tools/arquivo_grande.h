/*
 * Fills the file at path with size random bytes, truncating what was there. Each pass refills a 1
 * MiB block of 2^18 words and writes it, and the last write is cut to the remainder. Returns false
 * if opening or any write fails.
 */
#pragma once
// The big file of random bytes that the benchmarks read and transfer.
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <vector>

inline bool MakeBigFile(const QString& path, qint64 size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  std::vector<quint32> block(1 << 18);
  for (qint64 written = 0; written < size;) {
    QRandomGenerator::global()->fillRange(block.data(), block.size());
    const qint64 n = std::min<qint64>(size - written, static_cast<qint64>(block.size() * sizeof(quint32)));
    if (f.write(reinterpret_cast<const char*>(block.data()), n) != n) return false;
    written += n;
  }
  return true;
}
