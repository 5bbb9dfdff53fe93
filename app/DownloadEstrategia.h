#pragma once
// Making sure a strategy's local file is the one the service announced.
#include <QString>

#include "app/Estrategia.h"
#include "app/Logador.h"

// Local copy <caminhokvn><kvn_nome>.kv_: kept when its MD5 matches kvn_md5,
// else fetched over SFTP from /kvn/<kvn_id>-<kvn_md5>.kv_ and checked. True
// when the local copy is current at the end; else e.erro is set. A name that
// cannot name a local file (NomeEstrategiaSeguro: unsafe, or too long for a
// file name with its suffix), or a digest holding '/', ".." or a control
// character, fails the entry with a red line before anything is read or
// requested; a long name shows there cut at maxNomeLog characters.
bool DownloadEstrategia(TEstrategia& e, const QString& caminhokvn, const Logador& log);
