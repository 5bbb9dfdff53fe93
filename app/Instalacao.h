#pragma once
// Installing a strategy into the trading platforms found below the user's
// application-data folder (Nelogica and Vertex installations), and finding
// the platform's executable on the way.
#include <QString>

#include "app/Estrategia.h"
#include "app/Logador.h"

// CSIDL number of the roaming application-data folder.
constexpr int csidlAppData = 26;

// A special folder's path without a trailing '/': csidlAppData gives the
// roaming application-data folder; any other number, or a folder that cannot
// be told, gives "".
QString PastaEspecial(int csidl);

// Removes the copies of nome (a file of pasta, which ends in '/') that
// differ from it only in letter case: the platform, a Windows program, would
// take them for the one just placed. An entry that is the placed file itself
// (the same file reached under another spelling) is never removed.
void ApagaOutrasCaixas(const QString& pasta, const QString& nome);

struct Instalador {
  QString caminhokvn;            // strategy folder, ending in '/'
  QString* exeProfit = nullptr;  // the platform executable found so far ("" for none)
  Logador log;                   // where the lines go (the log view)

  // Makes <kvn_nome>.kvn from <kvn_nome>.kv_ and hands it to pProfit. True once
  // the copy was made and handed over and no platform folder failed to take
  // it (with no platform installation at all it is still true); false when
  // the source or the copy is missing, when a platform folder kept its old
  // copy (or has none), or when the last retry failed.
  // A source that is there but cannot be read is retried up to ten times,
  // waiting tentativa seconds before each retry.
  bool AtivaEstrategia(TEstrategia esttemp, int tentativa);

  // Walks the platform installations: fills *exeProfit while it is empty,
  // copies arquivo into every platform's strategy folder, deletes arquivo and
  // logs one result line. Names are matched letter case aside, as Windows
  // does. Only a new copy placed counts; a strategy folder that could not
  // take it gets a red line of its own. With an empty arquivo only the
  // executable is looked for: no copy, no deletion, no line. Answers whether
  // every strategy folder found took the copy.
  bool pProfit(const QString& arquivo);
};
