// The administrator panel: which strategy a new file is published for, and
// the publishing itself.
#include "app/forms/TfrmPrincipal.h"

void TfrmPrincipal::cbEstrategiasChange() {}

void TfrmPrincipal::edtArquivoChange() {}
