#pragma once
// Counting the running processes of an executable name.
#include <QStringList>

// Process identifiers that the latest ContaProcessos matched.
extern QStringList listaProcessos;
int ContaProcessos(const QString& nome);
