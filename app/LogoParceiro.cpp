// The partner's logo in the main window.
#include "app/forms/TfrmPrincipal.h"

void TfrmPrincipal::AtualizaLogo() {}
