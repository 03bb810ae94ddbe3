// Where films were left, as the state file keeps them: the round trip, what a
// damaged state gets, a disk that is full or read-only, two players at once.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "kept_places.h"
#include "own_mounts.h"

namespace {

using desktop::FileIdentity;
using desktop::KeptPlaces;

// Makes up an identity without needing a file on disk. Each n gives another key and another size:
// identity(1) has 63 zeros and a 1 as its key, size 1001 and time 42, which the hand-written state
// line further down repeats.
FileIdentity identity(int n) {
  FileIdentity file;
  file.key = QByteArray::number(n).rightJustified(64, '0');
  file.size = 1000 + n;
  file.modifiedNs = 42;
  return file;
}

// A file that can't be opened reads as empty, so this alone can't tell a missing file from an
// empty one.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class KeptPlacesTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString file() const { return dir.filePath(KeptPlaces::kFileName); }
  // Directories are listed too, since what stood in the state file's place may have been one.
  QStringList setAside() const {
    return QDir(dir.path()).entryList({QStringLiteral("places.damaged-*")}, QDir::AllEntries | QDir::Hidden);
  }
};

TEST_F(KeptPlacesTest, APlaceIsFoundForTheSameFileOnlyAndGoesWhenForgotten) {
  KeptPlaces places(dir.path());
  const QString film = dir.filePath(QStringLiteral("a film called Secret.mkv"));
  {
    QFile f(film);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not really a film");
  }
  const std::optional<FileIdentity> id = desktop::IdentityOf(film);
  ASSERT_TRUE(id);
  ASSERT_TRUE(places.Keep(*id, 41'030'000));
  EXPECT_EQ(places.Find(*id), 41'030'000);
  EXPECT_FALSE(contents(file()).contains("Secret")) << "no path in clear";
  EXPECT_EQ(KeptPlaces(dir.path()).Find(*id), 41'030'000) << "another run reads it";

  // Size and time are each changed alone while the key stays the same, so either one by itself has
  // to break the match.
  FileIdentity edited = *id;
  edited.size += 1;
  EXPECT_FALSE(places.Find(edited)) << "an edited file is not resumed";
  edited = *id;
  edited.modifiedNs += 1;
  EXPECT_FALSE(places.Find(edited));

  ASSERT_TRUE(places.Keep(*id, 5'000'000));
  EXPECT_EQ(places.Find(*id), 5'000'000) << "kept again, one entry";
  ASSERT_TRUE(places.Forget(*id));
  EXPECT_FALSE(places.Find(*id));
  EXPECT_TRUE(setAside().isEmpty());

  KeptPlaces none{QString()};
  EXPECT_TRUE(none.Keep(*id, 1));
  EXPECT_FALSE(none.Find(*id)) << "an empty directory keeps nothing";
}

TEST_F(KeptPlacesTest, TheOldestGoFirstPastAThousand) {
  KeptPlaces places(dir.path());
  // Runs up to and including the limit, so one entry too many is kept: 0 drops out and 1 stays.
  for (int n = 0; n <= KeptPlaces::kMostEntries; ++n) ASSERT_TRUE(places.Keep(identity(n), n));
  EXPECT_FALSE(places.Find(identity(0)));
  EXPECT_EQ(places.Find(identity(1)), 1);
  EXPECT_EQ(places.Find(identity(KeptPlaces::kMostEntries)), KeptPlaces::kMostEntries);
  ASSERT_TRUE(places.Keep(identity(1), 7));  // kept again: the newest now
  // A new identity as long as the limit is below 5000. It pushes out 2, because 1 has just become
  // the newest.
  ASSERT_TRUE(places.Keep(identity(5000), 5000));
  EXPECT_EQ(places.Find(identity(1)), 7);
  EXPECT_FALSE(places.Find(identity(2)));
}

TEST_F(KeptPlacesTest, AStateNotOursIsSetAsideWholeAndThePlayerGoesOnAsWithNone) {
  struct Case {
    const char* name;
    std::function<void(const QString&)> make;
    bool isDirectory = false;
  };
  // The bytes are captured by value, since the maker runs only later, in the loop over the cases.
  const auto bytes = [](QByteArray b) {
    return [b](const QString& path) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(b);
    };
  };
  // Key, size, time and place of identity(1), so a damaged state that was still believed would
  // make Find return 5000000. The last 9 characters are the space, the seven digits and the
  // newline: cutting them leaves a line without its place.
  const QByteArray good = "mmplay places 1\n" + identity(1).key + " 1001 42 5000000\n";
  // The garbage needs its length of 16 spelled out, or the text would end at its first zero byte.
  const Case cases[] = {
      {"truncated", bytes(good.left(good.size() - 9))},
      {"garbage", bytes(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16))},
      {"another version", bytes("mmplay places 2\n" + identity(1).key + " 1001 42 5000000\n")},
      {"a bad line", bytes(good + "1234 x y z\n")},
      {"100 MB",
       [](const QString& path) {
         QFile f(path);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         // A valid first line, so the refusal has to come from what follows it: zeros up to
         // 104,857,600 bytes.
         f.write("mmplay places 1\n");
         ASSERT_TRUE(f.resize(100 << 20));  // sparse: costs no disk
       }},
      {"a directory in its place", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }, true},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case, so exactly one set-aside entry can be expected.
    QTemporaryDir own;
    const QString path = own.filePath(KeptPlaces::kFileName);
    c.make(path);
    const QByteArray before = c.isDirectory ? QByteArray() : contents(path);
    KeptPlaces places(own.path());
    EXPECT_FALSE(places.Find(identity(1))) << c.name;
    EXPECT_TRUE(places.Keep(identity(2), 9)) << c.name;
    EXPECT_EQ(places.Find(identity(2)), 9) << c.name;
    const QStringList aside = QDir(own.path()).entryList({QStringLiteral("places.damaged-*")}, QDir::AllEntries);
    ASSERT_EQ(aside.size(), 1) << c.name;
    const QString kept = own.filePath(aside.front());
    if (c.isDirectory) EXPECT_TRUE(QFileInfo(kept).isDir()) << c.name;
    else EXPECT_EQ(contents(kept), before) << c.name << ": set aside as it was";
  }
}

TEST_F(KeptPlacesTest, AFullOrReadOnlyDiskLeavesTheOldStateWhole) {
  const QByteArray where = QFile::encodeName(dir.path());
  // The callback leaves through _exit, which must end only a process of its own and not the test
  // run; 77 says that mounting was refused.
  const int status = inOwnMounts([&] {
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=16k") != 0) ::_exit(77);
    KeptPlaces places(dir.path());
    if (!places.Keep(identity(1), 111)) return false;
    // Full: what the next write needs is more than is left.
    {
      QFile filler(dir.filePath(QStringLiteral("filler")));
      if (!filler.open(QIODevice::WriteOnly)) return false;
      // Flushed block by block, because QFile buffers writes and a full disk may show only at the
      // flush.
      const QByteArray block(1024, 'x');
      while (filler.write(block) == block.size() && filler.flush()) {
      }
    }
    // A line takes at least 75 bytes, so these 398 entries need over 29,000, more than the whole
    // 16 KiB disk.
    for (int n = 2; n < 400; ++n) places.Keep(identity(n), n);  // refused, later ones at least
    if (places.Find(identity(1)) != 111) return false;
    if (::mount(nullptr, where.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) ::_exit(77);
    if (places.Keep(identity(500), 5)) return false;  // read-only: refused, said so
    return places.Find(identity(1)) == 111;
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace here to make a small tmpfs in";
  EXPECT_EQ(status, 0);
}

TEST_F(KeptPlacesTest, TwoPlayersAtOnceKeepEachOthersEntries) {
  constexpr int kEach = 150;
  pid_t players[2];
  for (int p = 0; p < 2; ++p) {
    // The child must end in _exit: returning would run the remaining tests twice and destroy its
    // copy of `dir`, deleting the directory both players share.
    players[p] = ::fork();
    if (players[p] == 0) {
      KeptPlaces places(dir.path());
      bool ok = true;
      // Player 0 keeps 0 to 149 and player 1 keeps 150 to 299, so none overlap. Keep stands before
      // `&& ok` so that it still runs after a failure.
      for (int n = 0; n < kEach; ++n) ok = places.Keep(identity(p * kEach + n), n) && ok;
      ::_exit(ok ? 0 : 1);
    }
  }
  for (const pid_t player : players) {
    int status = 0;
    ::waitpid(player, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  KeptPlaces places(dir.path());
  int found = 0;
  // An entry overwritten by the other player's write would leave the count below 300.
  for (int n = 0; n < 2 * kEach; ++n) found += places.Find(identity(n)).has_value();
  EXPECT_EQ(found, 2 * kEach);
}

}  // namespace
