#include "platform/private_folder.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace platform {

PrivateFolder::PrivateFolder(const QString& parent, const QString& prefix) {
  QByteArray model = QFile::encodeName(QDir(parent).absolutePath() + QLatin1Char('/') + prefix) + "XXXXXX";
  // mkdtemp makes a new folder of mode 0700, or nothing.
  if (::mkdtemp(model.data())) path_ = QFile::decodeName(model);
}

PrivateFolder::~PrivateFolder() {
  if (!path_.isEmpty() && !keep_) QDir(path_).removeRecursively();
}

}  // namespace platform
