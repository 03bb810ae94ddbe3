// Draws a subtitle track at a time into a transparent picture of a given
// size, to be laid over the frame: the text scales with the picture it goes on.
// Fonts come from fontconfig's configuration and caches, read, never written,
// and from the films open, which hold theirs (subtitle_fonts.h) while they are.
//
// Threads: the user-interface thread alone; the process has one renderer,
// made on first use (loading the font configuration takes a moment, so a
// device asks for it when it opens subtitles, not at the first cue).
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>
#include <vector>

#include "input/attached_fonts.h"
#include "video/subtitle_fonts.h"

struct ass_renderer;
struct ass_track;

namespace mci {

class SubtitleTrack;

// A film's fonts, drawn with while it lives (made and ended on the user-interface thread).
struct FontHold {
  std::vector<SubtitleFonts::Key> keys;
  ~FontHold();
};

class SubtitleRenderer {
 public:
  static SubtitleRenderer& shared();

  // Text without styles of its own (SubRip, WebVTT, mov_text) is drawn at this
  // font size, a fraction of the picture's height: the size viewers know from
  // the peers' default, where FFmpeg's default style draws it at 0.72 of that.
  static constexpr double kPlainFontHeight = 0.087;
  // Gives the styles of such a track that size.
  static void givePlainSize(ass_track& track);

  // The text due at `ms` on a frame of `size`: a picture of the box it takes,
  // whose offset() places it on that frame; a null image when nothing is due. The same picture again (shared, not drawn
  // anew) while the text and the size stay as they were.
  QImage render(const SubtitleTrack& track, std::int64_t ms, QSize size);

  // Gives the renderer a film's fonts, to draw every track with while the hold lives.
  std::unique_ptr<FontHold> holdFonts(const std::vector<AttachedFont>& fonts);
  std::int64_t fontBytes() const { return fonts_.givenBytes(); }

 private:
  SubtitleRenderer();
  ~SubtitleRenderer();
  friend struct FontHold;

  void make();
  void useFonts();

  static constexpr int kCachedGlyphs = 1000;
  static constexpr int kCachedBitmapMegabytes = 64;

  ass_renderer* renderer_ = nullptr;
  SubtitleFonts fonts_;
  // Whether a frame was drawn since the renderer last looked its fonts up:
  // libass keeps the face it found for a name, even the fallback for a font it had not yet.
  bool drawnSinceFonts_ = false;
  // The last picture drawn, given again while libass says nothing changed.
  const SubtitleTrack* lastTrack_ = nullptr;
  QSize lastSize_;
  QImage last_;
};

}  // namespace mci
