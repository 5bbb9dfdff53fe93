#pragma once
// Publishing a new strategy file: which strategy it is for, taking it out of
// a .psf archive, and sending it to the file server and the web service.
// The main window owns the widgets; everything here is free of them.
#include <QString>

#include "app/Logador.h"

// The strategy number for the name picked in the combo: the kvn_id of the
// last entry 1..qtdeEstrategias whose kvn_nome equals the name exactly;
// tagAtual when none does.
int SelecionaEstrategia(const QString& nomeSelecionado, int tagAtual);

// Whether the path is taken as an archive: ".psf" anywhere in it, letter
// case counted (a folder name counts, ".PSF" does not).
bool EhArquivoPsf(const QString& caminho);

// The extraction folder of archives: caminhokvn + "z/".
QString PastaExtracao(const QString& caminhokvn);

struct Extracao {
  enum Resultado {
    Encontrado,  // arquivo is the strategy file taken out of the archive
    SemPasta,    // the extraction folder could not be made; nothing logged after the first line
    SemKvn,      // no .kvn file came out; the red line is logged
  };
  Resultado resultado = SemKvn;
  QString arquivo;  // full path, only with Encontrado
};

// Extracts the archive into the extraction folder (made, like the strategy
// folder, a real folder first: a link at either name is replaced by one),
// without its folder names and without replacing files already there, after
// deleting the folder's .kvn files; deletes the .src files it brought;
// answers the first ordinary .kvn file of the folder (by name). An archive
// that cannot be read gives SemKvn. tag only goes into the first log line.
Extracao ExtraiPsf(const QString& caminho, int tag, const QString& caminhokvn, const Logador& log);

// Digest (lower case), upload to /kvn/<tag>-<md5>.kv_ on the file server (a
// remote file of that name is replaced, only ever by a whole new one) and
// registration with the service (operation 3), each step logged. Answers
// false only when the file could not be read for its digest: then a red
// line says why, nothing is sent, and the window keeps the edit's text.
bool EnviaEstrategia(const QString& arquivo, int tag, const Logador& log);
