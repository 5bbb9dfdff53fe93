#pragma once
// Deleting folders and files.
#include <QString>

// Deletes the folder and everything below it, for good; silent.
void ApagaPasta(const QString& pasta);
// Makes sure a real folder stands at the path: a link there is removed (the
// link only, never what it points to) and the folder is then made when
// missing. Answers whether a folder that is no link stands there now.
bool CriaPastaReal(const QString& pasta);
// Deletes the files that match the mask directly in the folder; silent.
// A folder path that is a link is left alone: nothing is deleted through it.
void ApagaArquivos(const QString& pasta, const QString& mascara);
