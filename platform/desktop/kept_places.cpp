#include "kept_places.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace desktop {
namespace {

constexpr QByteArrayView kHeader = "mmplay places 1\n";

struct Entry {
  FileIdentity file;
  std::int64_t positionUs = 0;
};

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.key == b.key && a.size == b.size && a.modifiedNs == b.modifiedNs;
}

// Held for one read, or one read and write, of the file.
class Lock {
 public:
  explicit Lock(const QString& directory) {
    fd_ = ::open(QFile::encodeName(directory + QStringLiteral("/places.lock")).constData(),
                 O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Without one (a read-only directory) nothing can be written anyway.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~Lock() {
    if (fd_ >= 0) ::close(fd_);
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  int fd_ = -1;
};

std::optional<Entry> parse(const QByteArray& line) {
  const QList<QByteArray> fields = line.split(' ');
  if (fields.size() != 4 || fields[0].size() != 64) return std::nullopt;
  Entry entry;
  entry.file.key = fields[0];
  bool ok[3] = {};
  entry.file.size = fields[1].toLongLong(&ok[0]);
  entry.file.modifiedNs = fields[2].toLongLong(&ok[1]);
  entry.positionUs = fields[3].toLongLong(&ok[2]);
  if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) || entry.positionUs < 0) return std::nullopt;
  return entry;
}

// What the file holds: nothing when there is none; nullopt when it is not ours to read.
std::optional<std::vector<Entry>> read(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return std::vector<Entry>{};
  if (!info.isFile() || info.size() > KeptPlaces::kMostBytes) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.read(KeptPlaces::kMostBytes + 1);
  if (bytes.size() > KeptPlaces::kMostBytes || !bytes.startsWith(kHeader) || !bytes.endsWith('\n')) return std::nullopt;
  std::vector<Entry> entries;
  const QByteArray body = bytes.mid(kHeader.size());
  if (body.isEmpty()) return entries;
  for (const QByteArray& line : body.chopped(1).split('\n')) {
    const std::optional<Entry> entry = parse(line);
    if (!entry) return std::nullopt;
    entries.push_back(*entry);
  }
  return entries;
}

// Renamed beside itself, never removed: a person may want to look at it.
void setAside(const QString& path) {
  const QString stem = path + QStringLiteral(".damaged-") +
                       QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmsszzz")) +
                       QStringLiteral("-%1").arg(::getpid());
  // Never over one set aside before (rename would replace it): the lock keeps others out meanwhile.
  QString aside = stem;
  for (int n = 2; QFileInfo::exists(aside); ++n) aside = stem + QStringLiteral("-%1").arg(n);
  if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0)
    std::fprintf(stderr, "mmplay: the kept places in %s could not be read; set aside as %s\n",
                 QFile::encodeName(path).constData(), QFile::encodeName(aside).constData());
}

// Read under the lock; a file not ours is set aside and taken as empty.
std::vector<Entry> readOrSetAside(const QString& path) {
  if (std::optional<std::vector<Entry>> entries = read(path)) return std::move(*entries);
  setAside(path);
  return {};
}

bool write(const QString& path, std::vector<Entry> entries) {
  // Oldest first in the file, as they were kept: the first go.
  if (entries.size() > static_cast<std::size_t>(KeptPlaces::kMostEntries))
    entries.erase(entries.begin(), entries.end() - KeptPlaces::kMostEntries);
  QByteArray bytes(kHeader.data(), kHeader.size());
  for (const Entry& e : entries)
    bytes += e.file.key + ' ' + QByteArray::number(e.file.size) + ' ' + QByteArray::number(e.file.modifiedNs) + ' ' +
             QByteArray::number(e.positionUs) + '\n';
  QSaveFile file(path);  // a new file synced and renamed over the old at commit
  // Unbuffered, so that a full disk fails the write itself, not a flush commit() would not see.
  return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return std::nullopt;
  FileIdentity identity;
  identity.key = QCryptographicHash::hash(QFile::encodeName(info.absoluteFilePath()), QCryptographicHash::Sha256).toHex();
  identity.size = info.size();
  struct stat st {};
  if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) != 0) return std::nullopt;
  identity.modifiedNs = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  return identity;
}

QString KeptPlaces::DefaultDirectory() {
  // GenericStateLocation is Qt 6.7's; before it, the same rule by hand.
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (state.isEmpty() || !QFileInfo(state).isAbsolute())
    state = QDir(QStandardPaths::writableLocation(QStandardPaths::HomeLocation)).filePath(QStringLiteral(".local/state"));
  return state + QStringLiteral("/mmplay");
}

std::optional<std::int64_t> KeptPlaces::Find(const FileIdentity& file) const {
  if (directory_.isEmpty()) return std::nullopt;
  const Lock lock(directory_);
  for (const Entry& entry : readOrSetAside(directory_ + '/' + kFileName))
    if (sameFile(entry.file, file)) return entry.positionUs;
  return std::nullopt;
}

template <typename Change>
bool KeptPlaces::update(Change change) {
  if (directory_.isEmpty()) return true;
  const Lock lock(directory_);
  const QString path = directory_ + '/' + kFileName;
  std::vector<Entry> entries = readOrSetAside(path);
  if (!change(entries)) return true;
  return write(path, std::move(entries));
}

bool KeptPlaces::Keep(const FileIdentity& file, std::int64_t positionUs) {
  return update([&](std::vector<Entry>& entries) {
    std::erase_if(entries, [&](const Entry& e) { return e.file.key == file.key; });
    entries.push_back({file, positionUs});
    return true;
  });
}

bool KeptPlaces::Forget(const FileIdentity& file) {
  return update([&](std::vector<Entry>& entries) {
    return std::erase_if(entries, [&](const Entry& e) { return e.file.key == file.key; }) > 0;
  });
}

}  // namespace desktop
