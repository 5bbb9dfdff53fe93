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
// leaving every other line of the file as it was, and the file in its
// encoding (UTF-8 or UTF-16 behind a byte-order mark, else bytes as they
// are). Answers "" when the key was written or there is no such file, else a
// text telling why the existing file could not be read, decoded or written
// (a file that cannot be decoded is left untouched).
QString GravaIntegraKVN(const QDate& hoje);
