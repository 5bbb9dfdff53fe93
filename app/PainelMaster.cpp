// The administrator panel: which strategy a new file is published for, and
// the publishing itself.
#include <QFileInfo>
#include <QSignalBlocker>

#include "app/Publicacao.h"
#include "app/forms/TfrmPrincipal.h"

void TfrmPrincipal::cbEstrategiasChange() {
  cbEstrategias->Tag = SelecionaEstrategia(cbEstrategias->currentText(), cbEstrategias->Tag);
}

void TfrmPrincipal::edtArquivoChange() {
  const QString caminho = edtArquivo->text();
  if (caminho.isEmpty() || !QFileInfo(caminho).isFile()) return;
  const Logador log = [this](const QString& m, quint32 c, tipoLog t) { LogarKVN(m, c, t); };
  mmLog->clear();
  LogarKVN(QString(), cores::nenhuma, lgInfo);
  if (EhArquivoPsf(caminho)) {
    const Extracao extracao = ExtraiPsf(caminho, cbEstrategias->Tag, caminhokvn, log);
    if (extracao.resultado != Extracao::Encontrado) return;
    // Our own change of the edit does not run this handler again.
    const QSignalBlocker bloqueio(edtArquivo);
    edtArquivo->setText(extracao.arquivo);
  }
  if (!EnviaEstrategia(edtArquivo->text(), cbEstrategias->Tag, log)) return;
  edtArquivo->setText(QString());
}
