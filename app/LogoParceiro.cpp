// The partner's logo in the main window.
#include <QPixmap>

#include "VarozI/Comum.h"
#include "app/Logo.h"
#include "app/forms/TfrmPrincipal.h"

void TfrmPrincipal::AtualizaLogo() {
  const std::optional<QString> logo = ::AtualizaLogo(produto.par_id, logosVerificados, caminhoexe);
  if (!logo) return;
  QPixmap imagem;
  if (!imagem.load(*logo, "PNG")) return;
  // Drawn at its own size from the top-left corner, cut at the image's edges.
  imgLogo->setPixmap(imagem);
  imgLogo->repaint();
}
