#pragma once
// The partner's logo: downloaded once, kept in par/ below the program folder
// with a salted checksum of its digest, and shown only while they match.
#include <QString>
#include <QStringList>

#include <optional>

// The logo step for one partner, silent on every failure. Partners below 10
// have no logo; a partner already in logosVerificados is not handled again
// (its number is added before any work). Makes caminhoexe + "par/", fetches
// par/<id>.png from the primary base address when missing, asks the service
// for the logo's digest (operation 8) when par/<id>.md5 is missing, then
// verifies the pair: a match answers the logo's path (a PNG that loads),
// a mismatch deletes both files. nullopt whenever nothing is to be shown.
std::optional<QString> AtualizaLogo(int par_id, QStringList& logosVerificados, const QString& caminhoexe);

