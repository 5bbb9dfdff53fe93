// The update run: list, details, download, installation, summary and the
// options that apply after a full success.
#include <QDate>
#include <QFileInfo>

#include "VarozI/VarozI.h"
#include "app/DownloadEstrategia.h"
#include "app/Instalacao.h"
#include "app/Logador.h"
#include "app/Quillane.h"
#include "app/Versao.h"
#include "app/forms/TfrmConfig.h"
#include "app/forms/TfrmPrincipal.h"
#include "platform/shell.h"

namespace {

// Marks a run as under way for as long as it lasts.
class RodadaEmCurso {
 public:
  // Setting the flag here and clearing it in the destructor makes every return of Atualiza, the
  // early ones included, end the run; copies are deleted so that only one object clears the flag.
  explicit RodadaEmCurso(bool& flag) : flag_(flag) { flag_ = true; }
  ~RodadaEmCurso() { flag_ = false; }
  RodadaEmCurso(const RodadaEmCurso&) = delete;
  RodadaEmCurso& operator=(const RodadaEmCurso&) = delete;

 private:
  bool& flag_;
};

// Separator of the fields in the service's list and detail replies.
const QString bar = QStringLiteral("|");

}  // namespace

QString TfrmPrincipal::Versao(int nversao) const { return ::Versao(nversao); }

void TfrmPrincipal::btnAtualizaClick() {
  // A press while a run is under way never starts a second run inside it.
  if (atualizando) return;
  // Only a press clears the log view before the run.
  mmLog->clear();
  Atualiza();
}

void TfrmPrincipal::Atualiza() {
  if (atualizando) return;
  // Checked before the flag is set, so a refused call changes nothing. A run started at
  // 10:00:00.000 refuses any other until 10:00:03.000.
  if (horaAtualiza.isValid() && horaAtualiza.addMSecs(3000) > QDateTime::currentDateTime()) return;
  RodadaEmCurso emCurso(atualizando);

  pnlMaster->hide();
  cbEstrategias->clear();
  horaAtualiza = QDateTime::currentDateTime();
  LogarKVN(QString(), cores::nenhuma, lgInfo);

  // With this option on, a single running process of any of the three names stops the run before
  // the service is asked.
  if (frmConfig->chkcfg_plataformaok->isChecked()) {
    bool aberta = false;
    for (const char* nome : {"profitchart.exe", "blackarrow.exe", "ProfitBrowser.exe"}) {
      if (ContaProcessos(QString::fromLatin1(nome)) > 0) {
        aberta = true;
        break;
      }
    }
    if (aberta) {
      LogarKVN(QStringLiteral("ERRO: Plataforma está aberta."), cores::vermelho, lgInfo);
      LogarKVN(QStringLiteral("Atenção: O Profit/Vector/BlackArrow precisa estar fechado para o Korvina atualizar "
                              "as estratégias."),
               cores::nenhuma, lgInfo);
      LogarKVN(QStringLiteral("Por favor feche a plataforma e clique novamente em atualizar."), cores::nenhuma, lgInfo);
      MostraPrincipal();
      return;
    }
  }

  LogarKVN(QStringLiteral("Aguarde, consultando estratégias."), cores::verde, lgInfo);
  ProcessaMensagens();
  // Operation 1 relative to urlBase. A failure comes back as an "Erro web: " text and is split
  // like a list.
  const QString lista = ConsultaWeb(RequisicaoKvn(1), true);
  qtdeEstrategias = 0;

  // The list is split once; past its last field a field reads "Erro".
  const QStringList campos = SeparaCampos(lista, bar);
  // With campos "12" and "15", g=3 reads "Erro": no detail request is made and the loop ends. A
  // field "Erro" inside the list ends it early too.
  for (int g = 1;; ++g) {
    const QString campo = g <= campos.size() ? campos.at(g - 1) : QStringLiteral("Erro");
    // Once the table is full, further strategies are not asked for.
    if (InteiroOu(campo, 0) > limiteKvnId && qtdeEstrategias < maxEstrategias) {
      const QString detalhes = ConsultaWeb(RequisicaoKvn(2, {{QStringLiteral("kvn_id"), campo}}), true);
      // Details whose first field is not above limiteKvnId are dropped, and nothing is logged. The
      // table is filled from index 1, so qtdeEstrategias is also the last index used.
      if (InteiroOu(PegaCampo(detalhes, 1, bar), 0) > limiteKvnId) {
        ++qtdeEstrategias;
        estrategias[qtdeEstrategias] = PreencheEstrategia(detalhes);
        // Each accepted strategy overwrites par_id, so the logo follows the last one.
        produto.par_id = estrategias[qtdeEstrategias].par_id;
        AtualizaLogo();
        // Every accepted strategy starts as a success, including those of a tipo other than 1,
        // which are never downloaded.
        estrategias[qtdeEstrategias].erro = false;
      }
      Aguarda(20);
    }
    if (campo == QLatin1String("Erro")) break;
  }

  // With no strategy, the hint holds the partners' address, and that address is also written as a
  // line of the log view.
  if (qtdeEstrategias == 0) {
    LogarKVN(QStringLiteral("Nenhuma estratégia encontrada."), cores::vermelho, lgInfo);
    LogarKVN(QStringLiteral(" "), cores::nenhuma, lgInfo);
    mmLog->Hint = ajustes().servico.parceiros;
    LogarKVN(QStringLiteral("Clique para visitar nosso site para conhecer as estratégias parceiras:"),
             cores::azulPetroleo, lgInfo);
    LogarKVN(mmLog->Hint, cores::azulPetroleo, lgInfo);
    MostraPrincipal();
    return;
  }

  const int n = qtdeEstrategias;
  for (int i = 1; i <= n; ++i) {
    TEstrategia& e = estrategias[i];
    if (modoCompacto) {
      pb->setMaximum(n);
      pb->setValue(i);
    }
    if (e.tipo == 1) {
      // The name is the service's text, not yet checked here: shown cut.
      const QString nome = Encurta(e.kvn_nome, maxNomeLog);
      LogarKVN(QString(), cores::nenhuma, lgInfo);
      LogarKVN(QStringLiteral("Estratégia: ") + nome + QStringLiteral(" (") + QString::number(i) + QLatin1Char('/') +
                   QString::number(n) + QLatin1Char(')'),
               cores::verde, lgInfo);
      if (modoCompacto) {
        lblKVN->setText(nome);
        repaint();
      }
      if (e.stu_master == 1) LogarKVN(QStringLiteral("Administrador da estratégia: ") + nome, cores::verde, lgInfo);
      DownloadEstrategia(e);
      // The download's answer is not used; its failure is read from e.erro, and activation runs
      // only when the download left it false.
      if (!e.erro && !AtivaEstrategia(e, 0)) e.erro = true;
      if (e.stu_master == 1) {
        pnlMaster->Tag = 1;
        cbEstrategias->addItem(e.kvn_nome);
        // Index 0 is selected again after each addition, so the first master strategy stays
        // selected while cbEstrategiasChange runs once per master.
        cbEstrategias->setCurrentIndex(0);
        cbEstrategiasChange();
      }
    }
    Aguarda(50);
  }

  int falhas = 0;
  for (int i = 1; i <= n; ++i)
    if (estrategias[i].erro) ++falhas;
  LogarKVN(QString(), cores::nenhuma, lgInfo);
  LogarKVN(QStringLiteral("Concluído: ") + QString::number(n - falhas) + QLatin1Char('/') + QString::number(n),
           cores::verde, lgInfo);

  // The launch and exit options apply only when no strategy failed.
  if (falhas == 0) {
    if (frmConfig->chkcfg_pataformaexec->isChecked() && QFileInfo(exeProfit).isFile()) {
      LogarKVN(QStringLiteral("Iniciando o Profit.."), cores::nenhuma, lgInfo);
      platform::OpenWithDesktop(exeProfit);
    }
    if (frmConfig->chkcfg_fecharfinal->isChecked()) {
      // The settings are saved before the wait. If mmLog->Tag is still 0 when the 5 s end, the
      // window closes.
      mmLog->Tag = 0;
      mmLog->Hint.clear();
      SalvaConfig(true);
      LogarKVN(QStringLiteral("Saindo em 5 segundos. Ou clique para manter aberto."), cores::prata, lgInfo);
      Aguarda(5000);
      if (mmLog->Tag == 0) {
        close();
        return;
      }
    }
  }

  if (pnlMaster->Tag == 1) {
    pnlMaster->show();
    MostraPrincipal();
  }
  LogarKVN(QStringLiteral(" "), cores::nenhuma, lgInfo);

  // A non-empty answer is the error's text.
  const QString erroQuillane = GravaIntegraKVN(QDate::currentDate());
  if (!erroQuillane.isEmpty()) {
    LogarKVN(erroQuillane, cores::vermelho, lgErro);
    // The run stops here: the line must be seen, which the compact strip
    // cannot show.
    MostraPrincipal();
    return;
  }

  if (modoCompacto) {
    // The compact mode closes by itself only after a full success while the configuration window
    // is hidden.
    if (falhas == 0 && !frmConfig->isVisible()) {
      close();
      return;
    }
    MostraPrincipal();
  }
}

bool TfrmPrincipal::DownloadEstrategia(TEstrategia& e) {
  return ::DownloadEstrategia(e, caminhokvn, [this](const QString& m, quint32 c, tipoLog t) { LogarKVN(m, c, t); });
}

// A new Instalador is made per call. esttemp is a copy, so whatever activation changes in it never
// reaches the strategy table.
bool TfrmPrincipal::AtivaEstrategia(TEstrategia esttemp, int tentativa) {
  Instalador inst{caminhokvn, &exeProfit, [this](const QString& m, quint32 c, tipoLog t) { LogarKVN(m, c, t); }};
  return inst.AtivaEstrategia(esttemp, tentativa);
}

void TfrmPrincipal::pProfit(const QString& arquivo) {
  Instalador inst{caminhokvn, &exeProfit, [this](const QString& m, quint32 c, tipoLog t) { LogarKVN(m, c, t); }};
  inst.pProfit(arquivo);
}
