// Subtitles that are pictures (DVD, Blu-ray PGS, DVB): each cue a paletted
// picture placed on the frame the stream was made for, drawn scaled with the
// frame it is laid over. A cue that says nothing of its end lasts until the
// stream's next one.
//
// Threads: the loader adds, the user-interface thread draws; they meet at
// mutex_, which guards cues_.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <mutex>
#include <vector>

struct AVSubtitle;

namespace mci {

class BitmapSubtitles {
 public:
  // `canvas`: the frame the cues are placed on.
  explicit BitmapSubtitles(QSize canvas) : canvas_(canvas) {}

  // The pictures of `subtitle`, from `startMs` to `endMs` (-1: until the next).
  // One with no pictures only ends the cue before it.
  void add(const AVSubtitle& subtitle, std::int64_t startMs, std::int64_t endMs);
  // The pictures due at `ms` on a frame of `size`: a picture of the box they
  // take, whose offset() places it on that frame; null when none are due.
  QImage render(std::int64_t ms, QSize size) const;

 private:
  struct Cue {
    std::int64_t start = 0;
    std::int64_t end = -1;
    QImage picture;
    QRect place;  // on the canvas
  };

  const QSize canvas_;
  mutable std::mutex mutex_;
  std::vector<Cue> cues_;
};

}  // namespace mci
