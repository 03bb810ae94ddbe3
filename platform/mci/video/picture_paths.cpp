// The one table of picture paths, and the two that need no display of their
// own: Qt's backing store, and the null path, which shows no frame (tests).
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/verbose_note.h"
#include "video/picture_path.h"

namespace mci {
namespace {

class QtPath final : public PicturePath {
 public:
  bool put(WId, const QImage&, QPoint, const QImage&, int) override { return false; }
};

class NullPath final : public PicturePath {
 public:
  bool put(WId, const QImage&, QPoint, const QImage&, int) override { return true; }
  bool putsFromAnyThread() const override { return true; }
};

struct PathEntry {
  const char* name;
  bool byDefault;  // else only when named
  std::unique_ptr<PicturePath> (*make)();
};

// Qt's path works everywhere (Wayland, any other platform): the last resort.
constexpr PathEntry kPaths[] = {
    {"x11-shm", true, makeX11ShmPath},
    {"qt", true, makeQtPath},
    {"null", false, makeNullPath},
};

std::unique_ptr<PicturePath> choosePath() {
  const char* choice = std::getenv("MMPLAY_PICTURE");
  for (const bool named : {true, false}) {
    for (const PathEntry& entry : kPaths) {
      if (named ? !choice || std::strcmp(choice, entry.name) != 0 : !entry.byDefault) continue;
      if (auto path = entry.make()) {
        noteOnce(std::string("the picture goes through the ") + entry.name + " path");
        return path;
      }
    }
  }
  return makeQtPath();
}

}  // namespace

std::unique_ptr<PicturePath> makeQtPath() { return std::make_unique<QtPath>(); }
std::unique_ptr<PicturePath> makeNullPath() { return std::make_unique<NullPath>(); }

PicturePath& picturePath() {
  static const std::unique_ptr<PicturePath> path = choosePath();
  return *path;
}

}  // namespace mci
