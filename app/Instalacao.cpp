#include "app/Instalacao.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <optional>

#include "VarozI/Espera.h"
#include "app/CopiaArquivo.h"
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

// One platform copy. The old copy stays until the new one is complete, so a
// failed copy leaves the platform with the strategy it had. Answers false when
// the file to install can no longer be read, which ends the walk.
bool CopiaParaPlataforma(const QString& arquivo, const QString& alvo, int& copias) {
  const ResultadoCopia r = CopiaArquivo(arquivo, alvo);
  if (ExisteArquivo(alvo)) ++copias;
  return r.erroOrigem.isEmpty();
}

}  // namespace

void Instalador::pProfit(const QString& arquivo) {
  int copias = 0;
  const QString nomeArquivo = arquivo.mid(arquivo.lastIndexOf(QLatin1Char('/')) + 1);
  const bool instala = !arquivo.isEmpty();

  const QString appdata = PastaEspecial(csidlAppData);
  if (!appdata.isEmpty()) {
    for (const QString& entrada : Instalacoes(appdata + QStringLiteral("/Nelogica"))) {
      const QString instalacao =
          PastaEspecial(csidlAppData) + QStringLiteral("/Nelogica/") + entrada + QLatin1Char('/');
      const QString exe = instalacao + QStringLiteral("profitchart.exe");
      if (exeProfit && exeProfit->isEmpty() && ExisteArquivo(exe)) *exeProfit = exe;
      const QString pastaEstrategias = instalacao + QStringLiteral("strategy/Nelogica/");
      if (instala && QFileInfo(pastaEstrategias).isDir()) {
        if (!CopiaParaPlataforma(arquivo, pastaEstrategias + nomeArquivo, copias)) break;
      }
    }
    if (instala) {
      for (const QString& entrada : Instalacoes(appdata + QStringLiteral("/Vertex"))) {
        const QString instalacao =
            PastaEspecial(csidlAppData) + QStringLiteral("/Vertex/") + entrada + QLatin1Char('/');
        if (!CopiaParaPlataforma(arquivo, instalacao + QStringLiteral("strategy/Vertex/") + nomeArquivo, copias)) break;
      }
    }
  }

  if (!instala) return;
  QFile::remove(arquivo);
  if (copias == 0) {
    Linha(log, QStringLiteral("Não foi possível copiar para pasta do Profit/Vector/BlackArrow."), cores::vermelho,
          lgErro);
  } else {
    Linha(log, QStringLiteral("Estratégia instalada com sucesso."), cores::nenhuma, lgInfo);
  }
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
  inst.pProfit(copia);
  return true;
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
