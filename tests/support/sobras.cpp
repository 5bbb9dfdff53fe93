/*
 * Builds a folder of leftovers for testing the sweep of stale temporary files. Each entry of casos
 * is made as a file, locked file, symlink, folder or fifo, with its time set back by its idade.
 * Confere later compares what stands there with what each entry expects. A ReplacementFile is
 * opened first and left half-written, so its own temporary file is among the cases; Confere then
 * finishes that write and checks that the target holds both parts.
 */
#include "support/sobras.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/replacement_file.h"
#include "support/arquivos.h"

namespace testsupport {

namespace {

enum class Tipo {
  Arquivo,  // a regular file that holds its own name
  Travado,  // the same, locked by another open file (another Korvina)
  Escrita,  // the temporary file of a replacement still being written
  Link,     // a symbolic link to an old file in the other folder
  Pasta,    // an empty folder
  Fifo,     // a named pipe
};

struct Caso {
  const char* nome;  // empty for the writer's own name
  Tipo tipo;
  int idade;  // seconds since the last write
  bool some;  // removed when the folder is swept
};

constexpr int hora = 3600;

// By these cases, only regular, unlocked files named .kvn- or .zipx- plus 16 lowercase hex digits
// and .part go, and only when old enough: 11 minutes goes, 9 minutes stays.
const Caso casos[] = {
    {".kvn-0123456789abcdef.part", Tipo::Arquivo, hora, true},
    {".kvn-00000000000a0b0c.part", Tipo::Arquivo, 11 * 60, true},
    {".kvn-fedcba9876543210.part", Tipo::Arquivo, 9 * 60, false},
    {".kvn-1111111111111111.part", Tipo::Arquivo, 0, false},
    {".kvn-2222222222222222.part", Tipo::Travado, hora, false},
    {"", Tipo::Escrita, hora, false},
    {".kvn-3333333333333333.part", Tipo::Link, hora, false},
    {".kvn-4444444444444444.part", Tipo::Pasta, hora, false},
    {".kvn-5555555555555555.part", Tipo::Fifo, hora, false},
    // Names that only look like the temporary files'.
    {".kvn-0123456789abcde.part", Tipo::Arquivo, hora, false},
    {".kvn-0123456789abcdef0.part", Tipo::Arquivo, hora, false},
    {".kvn-0123456789ABCDEF.part", Tipo::Arquivo, hora, false},
    {".kvn-0123456789abcdeg.part", Tipo::Arquivo, hora, false},
    {".kvn-0123456789abcdef.par", Tipo::Arquivo, hora, false},
    {".kvn-0123456789abcdef.parts", Tipo::Arquivo, hora, false},
    {".kvn-0123456789abcdef.part~", Tipo::Arquivo, hora, false},
    {".kvn-0123456789abcdef.part.kvn", Tipo::Arquivo, hora, false},
    {"kvn-0123456789abcdef.part", Tipo::Arquivo, hora, false},
    {".kvn0123456789abcdef.part", Tipo::Arquivo, hora, false},
    {".KVN-0123456789abcdef.part", Tipo::Arquivo, hora, false},
    {"x.kvn-0123456789abcdef.part", Tipo::Arquivo, hora, false},
    // The archive extraction's temporary files, under the same rule.
    {".zipx-0123456789abcdef.part", Tipo::Arquivo, hora, true},
    {".zipx-fedcba9876543210.part", Tipo::Arquivo, 9 * 60, false},
    {".zipx-2222222222222222.part", Tipo::Travado, hora, false},
    {".zipx-3333333333333333.part", Tipo::Link, hora, false},
    {".zipx-0123456789ABCDEF.part", Tipo::Arquivo, hora, false},
    {".zipx-0123456789abcde.part", Tipo::Arquivo, hora, false},
    {".zipx-0123456789abcdef.part.kvn", Tipo::Arquivo, hora, false},
    {".ZIPX-0123456789abcdef.part", Tipo::Arquivo, hora, false},
    {".zipx0123456789abcdef.part", Tipo::Arquivo, hora, false},
    {".zip-0123456789abcdef.part", Tipo::Arquivo, hora, false},
};

const QString alvoEscrita = QStringLiteral("em-escrita.kv_");
const QByteArray inicioEscrita = "escrito antes";
const QByteArray fimEscrita = " e depois";

// QFile::encodeName gives the path's bytes in the form the system calls expect.
QByteArray Caminho(const QString& caminho) { return QFile::encodeName(caminho); }

QSet<QString> Entradas(const QString& pasta) {
  const QStringList nomes =
      QDir(pasta).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  return QSet<QString>(nomes.begin(), nomes.end());
}

// The type of the path itself; 0 when nothing stands there.
mode_t TipoEm(const QString& caminho) {
  struct stat st {};
  // lstat, so a link reports itself rather than its target.
  return ::lstat(Caminho(caminho).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

mode_t TipoEsperado(Tipo tipo) {
  switch (tipo) {
    case Tipo::Link:
      return S_IFLNK;
    case Tipo::Pasta:
      return S_IFDIR;
    case Tipo::Fifo:
      return S_IFIFO;
    default:
      return S_IFREG;
  }
}

}  // namespace

// An open file of its own holding an exclusive lock, as a writer does.
struct Sobras::Trava {
  int fd = -1;
  // Closing the descriptor releases its flock, so the lock lasts as long as the Sobras does.
  ~Trava() {
    if (fd >= 0) ::close(fd);
  }
};

// Sets both access and modification time to now minus segundos; with AT_SYMLINK_NOFOLLOW a link is
// aged itself, not its target. For example, segundos 3600 puts both an hour back.
bool Envelhece(const QString& caminho, int segundos) {
  struct timespec agora {};
  ::clock_gettime(CLOCK_REALTIME, &agora);
  agora.tv_sec -= segundos;
  const struct timespec tempos[2] = {agora, agora};
  return ::utimensat(AT_FDCWD, Caminho(caminho).constData(), tempos, AT_SYMLINK_NOFOLLOW) == 0;
}

Sobras::Sobras(const QString& pasta, const QString& fora)
    : pasta_(pasta + QLatin1Char('/')), fora_(fora + QLatin1Char('/')) {
  QDir().mkpath(pasta_);
  QDir().mkpath(fora_);
  const auto falha = [this](const QString& nome) { erro_ += QStringLiteral("não foi possível criar ") + nome + '\n'; };

  // The writer first: making its own file is the moment it sweeps.
  const QSet<QString> antes = Entradas(pasta_);
  escrita_ = std::make_unique<platform::ReplacementFile>(pasta_ + alvoEscrita);
  const QSet<QString> novas = Entradas(pasta_) - antes;
  if (!escrita_->IsOpen() || novas.size() != 1 || !escrita_->Write(inicioEscrita.constData(), inicioEscrita.size())) {
    falha(QStringLiteral("o arquivo em escrita"));
  } else {
    nomeEscrita_ = *novas.begin();
  }

  for (const Caso& c : casos) {
    const QString nome = c.tipo == Tipo::Escrita ? nomeEscrita_ : QString::fromLatin1(c.nome);
    if (nome.isEmpty()) continue;
    const QString caminho = pasta_ + nome;
    bool feito = true;
    switch (c.tipo) {
      case Tipo::Arquivo:
        feito = Grava(caminho, nome.toLatin1());
        break;
      case Tipo::Travado: {
        feito = Grava(caminho, nome.toLatin1());
        // The lock is taken on a second descriptor; the Trava is stored even on failure, so the
        // descriptor is closed with the Sobras.
        auto trava = std::make_unique<Trava>();
        trava->fd = ::open(Caminho(caminho).constData(), O_RDONLY | O_CLOEXEC);
        feito = feito && trava->fd >= 0 && ::flock(trava->fd, LOCK_EX | LOCK_NB) == 0;
        travas_.push_back(std::move(trava));
        break;
      }
      case Tipo::Escrita:
        break;
      case Tipo::Link: {
        // The target lives in the other folder and is aged too, so a sweep that followed the link
        // would find an old regular file.
        const QString alvo = fora_ + QStringLiteral("alvo") + nome;
        feito = Grava(alvo, "alvo") && Envelhece(alvo, c.idade) && QFile::link(alvo, caminho);
        break;
      }
      case Tipo::Pasta:
        feito = QDir().mkdir(caminho);
        break;
      case Tipo::Fifo:
        feito = ::mkfifo(Caminho(caminho).constData(), 0644) == 0;
        break;
    }
    // The age is set last, because writing would make the time current again; for a link it is the
    // link's own time that is set.
    if (!feito || !Envelhece(caminho, c.idade)) falha(nome);
  }
}

Sobras::~Sobras() = default;

QStringList Sobras::Confere(bool varrida) {
  QStringList diferencas;
  for (const Caso& c : casos) {
    const QString nome = c.tipo == Tipo::Escrita ? nomeEscrita_ : QString::fromLatin1(c.nome);
    if (nome.isEmpty()) continue;
    const QString caminho = pasta_ + nome;
    const mode_t tipo = TipoEm(caminho);
    // After a sweep, entries marked some must be gone; every other entry must still stand, with
    // its type and, for files and links, its content unchanged.
    if (varrida && c.some) {
      if (tipo != 0) diferencas << nome + QStringLiteral(": ficou, devia ter sido removido");
      continue;
    }
    if (tipo == 0) {
      diferencas << nome + QStringLiteral(": removido, devia ficar");
    } else if (tipo != TipoEsperado(c.tipo)) {
      diferencas << nome + QStringLiteral(": mudou de tipo");
    } else if ((c.tipo == Tipo::Arquivo || c.tipo == Tipo::Travado) && Le(caminho) != nome.toLatin1()) {
      diferencas << nome + QStringLiteral(": mudou de conteúdo");
    } else if (c.tipo == Tipo::Link && Le(caminho) != "alvo") {
      diferencas << nome + QStringLiteral(": o alvo do link mudou");
    }
  }

  // Finishing the write only now checks that its temporary file survived the sweep and still
  // commits to em-escrita.kv_.
  if (escrita_ && !nomeEscrita_.isEmpty()) {
    if (!escrita_->Write(fimEscrita.constData(), fimEscrita.size()) || !escrita_->Commit()) {
      diferencas << QStringLiteral("a escrita em curso falhou: ") + escrita_->Error();
    } else if (Le(pasta_ + alvoEscrita) != inicioEscrita + fimEscrita) {
      diferencas << QStringLiteral("a escrita em curso não chegou inteira");
    }
  }
  // The writer is released whether or not the checks passed, so a second Confere skips this part.
  escrita_.reset();
  return diferencas;
}

}  // namespace testsupport
