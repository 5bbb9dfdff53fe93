#include "app/Instalacao.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <optional>

#include "VarozI/Espera.h"
#include "app/CopiaArquivo.h"
#include "platform/nocase_lookup.h"
#include "platform/paths.h"

QString PastaEspecial(int csidl) {
  if (csidl == csidlAppData) return platform::AppDataFolder();
  return {};
}

namespace {

constexpr int maxTentativas = 10;

void Linha(const Logador& log, const QString& texto, quint32 cor, tipoLog tipo) {
  if (log) log(texto, cor, tipo);
}

// Names of the installations in a platform folder, in the order the system
// lists them: folders and files, hidden ones left out.
QStringList Instalacoes(const QString& pasta) {
  QStringList nomes;
  QDirIterator it(pasta, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    nomes.append(it.fileName());
  }
  return nomes;
}

bool ExisteArquivo(const QString& caminho) { return QFileInfo(caminho).isFile(); }

// The walk's tally: copies placed and targets that could not take theirs.
struct Contagem {
  int copias = 0;
  int falhas = 0;
};

}  // namespace

void ApagaOutrasCaixas(const QString& pasta, const QString& nome) {
  const QString colocada = pasta + nome;
  QDirIterator it(pasta, QDir::Files | QDir::Hidden | QDir::System);
  while (it.hasNext()) {
    it.next();
    const QString entrada = it.fileName();
    if (entrada == nome || !platform::SameNameAnyCase(entrada, nome)) continue;
    // In a folder that ignores letter case, a copy renamed onto an older
    // spelling is listed under that spelling: it is the copy just placed.
    if (platform::SameFile(pasta + entrada, colocada)) continue;
    QFile::remove(pasta + entrada);
  }
}

namespace {

// One platform copy into pastaEstrategias (ending in '/'). The old copy stays
// until the new one is whole, and only a new copy placed counts; a target
// that could not take it gets a red line naming its folder. Answers false
// when the file to install can no longer be read, which ends the walk.
bool CopiaParaPlataforma(const Logador& log, const QString& arquivo, const QString& pastaEstrategias,
                         const QString& nomeArquivo, Contagem& contagem) {
  const QString alvo = pastaEstrategias + nomeArquivo;
  const ResultadoCopia r = CopiaArquivo(arquivo, alvo);
  if (r.copiado) {
    ++contagem.copias;
    ApagaOutrasCaixas(pastaEstrategias, nomeArquivo);
    return true;
  }
  ++contagem.falhas;
  const QString motivo = r.erroOrigem.isEmpty() ? r.erroDestino : r.erroOrigem;
  const QString pasta = pastaEstrategias.chopped(1);
  Linha(log,
        QStringLiteral("Não foi possível copiar para a pasta ") + pasta +
            (motivo.isEmpty() ? QString() : QStringLiteral(" (") + motivo + QLatin1Char(')')) +
            (ExisteArquivo(alvo) ? QStringLiteral(": ela ficou com a cópia anterior.")
                                 : QStringLiteral(": ela ficou sem a estratégia.")),
        cores::vermelho, lgErro);
  return r.erroOrigem.isEmpty();
}

// The strategy folder below an installation, as it exists on disk and ending
// in '/'; empty when the installation has none.
QString PastaEstrategias(const QString& instalacao, const QString& plataforma) {
  const QString pasta = platform::ResolveAnyCase(instalacao, QStringLiteral("strategy/") + plataforma);
  return !pasta.isEmpty() && QFileInfo(pasta).isDir() ? pasta + QLatin1Char('/') : QString();
}

// The platform folder (Nelogica, Vertex) below the application-data folder,
// as it exists on disk; empty when there is none.
QString PastaPlataforma(const QString& plataforma) {
  return platform::ResolveAnyCase(PastaEspecial(csidlAppData), plataforma);
}

}  // namespace

bool Instalador::pProfit(const QString& arquivo) {
  Contagem contagem;
  const QString nomeArquivo = arquivo.mid(arquivo.lastIndexOf(QLatin1Char('/')) + 1);
  const bool instala = !arquivo.isEmpty();

  const QString nelogica = PastaPlataforma(QStringLiteral("Nelogica"));
  if (!nelogica.isEmpty()) {
    for (const QString& entrada : Instalacoes(nelogica)) {
      const QString instalacao = nelogica + QLatin1Char('/') + entrada;
      if (exeProfit && exeProfit->isEmpty()) {
        const QString exe = platform::FindAnyCase(instalacao, QStringLiteral("profitchart.exe"));
        if (!exe.isEmpty() && ExisteArquivo(exe)) *exeProfit = exe;
      }
      const QString pastaEstrategias = PastaEstrategias(instalacao, QStringLiteral("Nelogica"));
      if (instala && !pastaEstrategias.isEmpty()) {
        if (!CopiaParaPlataforma(log, arquivo, pastaEstrategias, nomeArquivo, contagem)) break;
      }
    }
  }
  const QString vertex = instala ? PastaPlataforma(QStringLiteral("Vertex")) : QString();
  if (!vertex.isEmpty()) {
    for (const QString& entrada : Instalacoes(vertex)) {
      // An entry without a strategy folder cannot take a copy: nothing to count.
      const QString pastaEstrategias = PastaEstrategias(vertex + QLatin1Char('/') + entrada, QStringLiteral("Vertex"));
      if (pastaEstrategias.isEmpty()) continue;
      if (!CopiaParaPlataforma(log, arquivo, pastaEstrategias, nomeArquivo, contagem)) break;
    }
  }

  if (!instala) return true;
  QFile::remove(arquivo);
  if (contagem.copias == 0) {
    Linha(log, QStringLiteral("Não foi possível copiar para pasta do Profit/Vector/BlackArrow."), cores::vermelho,
          lgErro);
  } else {
    Linha(log, QStringLiteral("Estratégia instalada com sucesso."), cores::nenhuma, lgInfo);
  }
  return contagem.falhas == 0;
}

namespace {

// One attempt: its result, or nothing with erro filled when the source could
// not be read.
std::optional<bool> TentaAtivar(Instalador& inst, const TEstrategia& esttemp, QString& erro) {
  const QString origem = inst.caminhokvn + esttemp.kvn_nome + QStringLiteral(".kv_");
  const QString copia = inst.caminhokvn + esttemp.kvn_nome + QStringLiteral(".kvn");

  QFile::remove(copia);
  if (!QFileInfo::exists(origem)) {
    Linha(inst.log, QStringLiteral("Arquivo origem não encontrado: ") + origem, cores::vermelho, lgErro);
    return false;
  }
  const ResultadoCopia r = CopiaArquivo(origem, copia);
  if (!r.erroOrigem.isEmpty()) {
    erro = r.erroOrigem;
    return std::nullopt;
  }
  if (!ExisteArquivo(copia)) {
    Linha(inst.log, QStringLiteral("Arquivo destino não encontrado: ") + copia, cores::vermelho, lgErro);
    return false;
  }
  Linha(inst.log, esttemp.kvn_nome + QStringLiteral(" ativado com Sucesso."), cores::nenhuma, lgInfo);
  // A platform that kept its old copy (or has none) makes the entry fail.
  return inst.pProfit(copia);
}

}  // namespace

bool Instalador::AtivaEstrategia(TEstrategia esttemp, int tentativa) {
  for (;; ++tentativa) {
    QString erro;
    if (const std::optional<bool> resultado = TentaAtivar(*this, esttemp, erro)) return *resultado;
    if (tentativa >= maxTentativas) {
      Linha(log, QStringLiteral("Erro ao ativar a estratégia: ") + erro, cores::vermelho, lgErro);
      return false;
    }
    Linha(log,
          QStringLiteral("Nova tentativa para ativar: ") + QString::number(tentativa + 1) + QLatin1Char('/') +
              QString::number(maxTentativas),
          cores::branco, lgInfo);
    ProcessaMensagens();
    Aguarda(tentativa * 1000);
  }
}
