#pragma once
// The date of the latest update run, left in the settings file of the
// partner product Quillane when that product is installed.
#include <QDate>
#include <QString>

// <APPDATA>/Orlavent/Quillane/Quillane.ini, APPDATA taken from the
// environment (the roaming application-data folder when it is not set); the
// folders and the file are found whatever their letter case, and the path
// is answered as it exists on disk.
QString ArquivoQuillane();

// When the Quillane settings file exists, sets the key "IntegraKVN" of its
// section "Quillane" to hoje as "dd/MM/yyyy" with the user's date separator,
// leaving every other line of the file as it was. Answers "" when the key was
// written or there is no such file, else a text telling why the existing file
// could not be read or written.
QString GravaIntegraKVN(const QDate& hoje);
