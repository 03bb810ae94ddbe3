// The drives a person browses: the mounted file systems that hold their
// files, each with its kind. Everything that differs between systems about
// what counts as a drive lives here.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

enum class DriveKind { Fixed, Removable, Optical, Network, Ram };

struct DriveInfo {
  QString root;   // mount point
  QString label;  // volume label, empty when unknown
  DriveKind kind = DriveKind::Fixed;
};

// The mounted drives, sorted by mount point (the root first).
QList<DriveInfo> MountedDrives();

// Whether a mounted file system is a drive, and of which kind; nothing for
// pseudo and system file systems. `removableDevice` tells whether the block
// device underneath says it is removable.
std::optional<DriveKind> ClassifyMount(const QString& root, const QByteArray& fileSystemType, const QByteArray& device,
                                       bool removableDevice);

// Index of the drive in `drives` holding `path` (the longest mount point
// that contains it), or -1.
qsizetype DriveHolding(const QList<DriveInfo>& drives, const QString& path);
