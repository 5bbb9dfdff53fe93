#include "platform/processes.h"

#include <QDir>
#include <QFile>

namespace platform {

QList<ProcessEntry> ProcessSnapshot() {
  QList<ProcessEntry> processos;
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& nome : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
    bool numero = false;
    const qint64 pid = nome.toLongLong(&numero);
    if (!numero) continue;
    ProcessEntry e;
    e.pid = pid;
    QFile comm(proc.filePath(nome + QStringLiteral("/comm")));
    if (comm.open(QIODevice::ReadOnly)) e.name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    QFile cmd(proc.filePath(nome + QStringLiteral("/cmdline")));
    if (cmd.open(QIODevice::ReadOnly)) {
      const QByteArray linha = cmd.readAll();
      e.firstWord = QString::fromLocal8Bit(linha.left(linha.indexOf('\0') < 0 ? linha.size() : linha.indexOf('\0')));
    }
    if (e.name.isEmpty() && e.firstWord.isEmpty()) continue;  // gone meanwhile
    processos.append(e);
  }
  return processos;
}

}  // namespace platform
