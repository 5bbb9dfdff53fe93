#pragma once
// The desktop's "open" for folders, files and web pages, and starting programs.
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// Opens a web address, a folder or a file with the desktop's opener.
// Answers whether the opener took it.
bool OpenWithDesktop(const QString& target);
// Replaces the opener (tests record what would be opened). Empty restores it.
void SetDesktopOpener(std::function<bool(const QString&)> opener);

// Starts a program detached, with its arguments; answers whether it started.
bool StartProgram(const QString& program, const QStringList& arguments);

}  // namespace platform
