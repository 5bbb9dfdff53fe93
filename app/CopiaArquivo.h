#pragma once
// Copying one file so that the target is either the old file or the whole new
// one: the bytes go to a temporary file beside the target, which is then
// renamed over it.
#include <QString>

struct ResultadoCopia {
  bool copiado = false;  // destino now holds the source's bytes
  // Not empty when the source is there but cannot be read (not a regular
  // file, cannot be opened, read error). A missing source, or a target that
  // cannot be written, leaves it empty: the copy simply did not happen.
  QString erroOrigem;
  // Why the target could not be written (folder not writable, disk full...),
  // when that is what stopped the copy.
  QString erroDestino;
};

ResultadoCopia CopiaArquivo(const QString& origem, const QString& destino);
