#include "ui/privilegios.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

bool HayPrivilegios() {
  // Whole disks are the entries of /sys/block that are not partitions; the first in
  // name order stands for "the first physical disk".
  QStringList discos = QDir("/sys/block").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& d : discos) {
    if (d.startsWith("ram") || d.startsWith("zram")) continue;
    if (d.startsWith("loop") && !QFileInfo::exists("/sys/block/" + d + "/loop/backing_file"))
      continue;
    const QByteArray ruta = ("/dev/" + d).toLocal8Bit();
    const int fd = open(ruta.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    close(fd);
    return true;
  }
  return false;
}
