// Where films were left, kept between runs in one small file of the state
// directory, so that a film opened again can offer to go on from there.
//
// A file is known by a hash of its path's bytes (the path is never written
// in clear) with its size and modification time, so an edited or replaced
// file is not resumed into the wrong place. The file is replaced whole (a
// new file synced, then renamed over the old), so a crash or a full disk
// leaves the old one as it was; each change reads the file again under a
// lock, so players running at once keep each other's entries. A file that
// cannot be read as ours (damaged, too large, of another version, a directory,
// unreadable) is set aside under another name, never removed, and the player
// goes on as with none.
//
// Threads: the user-interface thread; other processes meet it at the lock.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace desktop {

struct FileIdentity {
  QByteArray key;  // hex SHA-256 of the path's bytes
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
};

// The identity of the file at `path` as it is now; nothing when it cannot be read.
std::optional<FileIdentity> IdentityOf(const QString& path);

class KeptPlaces {
 public:
  static constexpr int kMostEntries = 1000;
  static constexpr std::int64_t kMostBytes = 1 << 20;
  static constexpr const char* kFileName = "places";

  // Kept in `directory`, which must exist; an empty one keeps and reads nothing.
  explicit KeptPlaces(QString directory) : directory_(std::move(directory)) {}

  // Where the file was left, in microseconds, if it is the same file still.
  std::optional<std::int64_t> Find(const FileIdentity& file) const;
  // False when the state could not be written (the old one is then whole).
  bool Keep(const FileIdentity& file, std::int64_t positionUs);
  bool Forget(const FileIdentity& file);

  // $XDG_STATE_HOME/mmplay, else ~/.local/state/mmplay.
  static QString DefaultDirectory();

 private:
  template <typename Change>
  bool update(Change change);

  QString directory_;
};

}  // namespace desktop
