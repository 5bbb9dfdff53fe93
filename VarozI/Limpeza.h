#pragma once
// Deleting folders and files.
#include <QString>

// Deletes the folder and everything below it, for good; silent.
void ApagaPasta(const QString& pasta);
// Deletes the files that match the mask directly in the folder; silent.
void ApagaArquivos(const QString& pasta, const QString& mascara);
