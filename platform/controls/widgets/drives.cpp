/*
 * Lists the mounted volumes a person would browse and tells which of them holds a path.
 * MountedDrives takes the volumes from Qt, asks sysfs on Linux whether the device is removable,
 * and lets ClassifyMount name the kind or leave the mount out. DriveHolding then works on such a
 * list by comparing paths alone, without touching the disk.
 */
#include "drives.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>

namespace {

bool contains(const QString& root, const QString& path) {
  if (path == root) return true;
  // The slash keeps "/media" from claiming "/media2".
  const QString prefix = root.endsWith(u'/') ? root : root + u'/';
  return path.startsWith(prefix);
}

#ifdef Q_OS_LINUX
bool under(const QString& path, std::initializer_list<const char*> roots) {
  return std::any_of(roots.begin(), roots.end(), [&](const char* r) { return contains(QString::fromLatin1(r), path); });
}

// A block device tells through sysfs whether its disk is removable; a
// partition asks the disk it belongs to.
bool isRemovableDevice(const QByteArray& device) {
  if (!device.startsWith("/dev/")) return false;
  // Follows links under /dev to the real node, whose name is the one sysfs knows.
  const QString node = QFileInfo(QFile::decodeName(device)).canonicalFilePath();
  if (node.isEmpty()) return false;
  QString block = QFileInfo(QStringLiteral("/sys/class/block/") + QFileInfo(node).fileName()).canonicalFilePath();
  if (block.isEmpty()) return false;
  // sysfs keeps a partition's directory inside its disk's: from .../sdb/sdb1 this steps up to
  // .../sdb, where the `removable` file is.
  if (QFileInfo::exists(block + QStringLiteral("/partition"))) block = QFileInfo(block).path();
  QFile removable(block + QStringLiteral("/removable"));
  return removable.open(QIODevice::ReadOnly) && removable.read(1) == "1";
}
#endif

}  // namespace

// The first rule that matches decides, so the order counts: a disc in a removable drive is
// Optical, not Removable. nullopt means the mount is not to be shown.
std::optional<DriveKind> ClassifyMount(const QString& root, const QByteArray& type, const QByteArray& device,
                                       bool removableDevice) {
#ifdef Q_OS_LINUX
  // clang-format off
  static const QList<QByteArray> network{
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs", "9p", "davfs",
      "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.davfs2", "fuse.curlftpfs"};
  // Kernel, container and package-image file systems hold nothing a person browses.
  static const QList<QByteArray> pseudo{
      "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs", "tracefs",
      "pstore", "bpf", "configfs", "fusectl", "mqueue", "hugetlbfs", "autofs", "binfmt_misc", "efivarfs",
      "rpc_pipefs", "nsfs", "selinuxfs", "rootfs", "squashfs", "overlay", "fuse.lxcfs", "fuse.portal",
      "fuse.gvfsd-fuse"};
  // clang-format on
  const bool isRoot = root == u'/';
  // The root is always shown, even where its type is in the list above, as with a container's
  // "overlay".
  if (!isRoot) {
    if (pseudo.contains(type)) return std::nullopt;
    // System areas; removable media mounted under /run/media stay.
    if (under(root, {"/proc", "/sys", "/dev", "/boot", "/snap", "/var/lib"})) return std::nullopt;
    if (under(root, {"/run"}) && !under(root, {"/run/media"})) return std::nullopt;
  }
  // Beyond the known types, the device's form tells: "//server/share" or "server:/export".
  if (network.contains(type) || device.startsWith("//") || device.contains(":/")) return DriveKind::Network;
  if (type == "iso9660" || type == "udf" || device.startsWith("/dev/sr") || device.startsWith("/dev/cdrom") ||
      device.startsWith("/dev/dvd"))
    return DriveKind::Optical;
  if (type == "tmpfs" || type == "ramfs" || device.startsWith("/dev/zram") || device.startsWith("/dev/ram"))
    return DriveKind::Ram;
  if (removableDevice) return DriveKind::Removable;
  // Desktops mount media below these; a disk mounted on one of them itself is a data disk.
  const bool mediaArea = root != QLatin1String("/media") && root != QLatin1String("/run/media") &&
                         root != QLatin1String("/mnt") && under(root, {"/media", "/run/media", "/mnt"});
  // So "/mnt/usb" is Removable while "/mnt" itself is Fixed, unless an earlier rule applied.
  return mediaArea ? DriveKind::Removable : DriveKind::Fixed;
#else
  Q_UNUSED(root);
  Q_UNUSED(type);
  Q_UNUSED(device);
  return removableDevice ? DriveKind::Removable : DriveKind::Fixed;
#endif
}

QList<DriveInfo> MountedDrives() {
  QList<DriveInfo> drives;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const QString root = volume.rootPath();
    // Containers bind single files (resolv.conf, hostname) as mounts.
    if (!QFileInfo(root).isDir()) continue;
#ifdef Q_OS_LINUX
    const bool removable = isRemovableDevice(volume.device());
#else
    const bool removable = false;
#endif
    const auto kind = ClassifyMount(root, volume.fileSystemType(), volume.device(), removable);
    if (!kind) continue;
    // Several mounts may share one root; the first that passes the filters stands for them.
    const bool seen = std::any_of(drives.begin(), drives.end(), [&](const DriveInfo& d) { return d.root == root; });
    if (!seen) drives.append({root, volume.name(), *kind});
  }
  // Sorting by root puts "/" ahead of the others.
  std::sort(drives.begin(), drives.end(), [](const DriveInfo& a, const DriveInfo& b) { return a.root < b.root; });
  return drives;
}

// Gives an index into `drives`, or -1 when none of the roots contains the path.
qsizetype DriveHolding(const QList<DriveInfo>& drives, const QString& path) {
  qsizetype best = -1;
  for (qsizetype i = 0; i < drives.size(); ++i) {
    // The longest root wins, as mounts nest: "/media/usb/a" lies under both "/" and "/media/usb",
    // and the second is its drive. The list's order does not matter.
    if (contains(drives[i].root, path) && (best < 0 || drives[i].root.size() > drives[best].root.size())) best = i;
  }
  return best;
}
