#include "video/subtitle_renderer.h"

#include <QRect>
#include <algorithm>
#include <ass/ass.h>

#include "video/subtitle_track.h"

namespace mci {
namespace {

// One libass bitmap (an alpha mask in one colour) blended over `into`.
// `into` stands at `origin` of the frame the parts are placed on.
void blend(const ASS_Image& part, QImage& into, QPoint origin) {
  const unsigned red = part.color >> 24, green = (part.color >> 16) & 0xff, blue = (part.color >> 8) & 0xff;
  const unsigned opacity = 255 - (part.color & 0xff);
  if (opacity == 0) return;
  const int left = part.dst_x - origin.x(), top = part.dst_y - origin.y();
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = std::min(left + part.w, into.width()), y1 = std::min(top + part.h, into.height());
  for (int y = y0; y < y1; ++y) {
    const unsigned char* mask = part.bitmap + static_cast<std::ptrdiff_t>(y - top) * part.stride;
    auto* row = reinterpret_cast<QRgb*>(into.scanLine(y));
    for (int x = x0; x < x1; ++x) {
      const unsigned k = mask[x - left] * opacity / 255;
      if (k == 0) continue;
      const QRgb under = row[x];
      const auto mix = [&](unsigned over, unsigned was) { return (over * k + was * (255 - k)) / 255; };
      row[x] = qRgba(static_cast<int>(mix(red, qRed(under))), static_cast<int>(mix(green, qGreen(under))),
                     static_cast<int>(mix(blue, qBlue(under))), static_cast<int>(mix(255, qAlpha(under))));
    }
  }
}

}  // namespace

SubtitleRenderer& SubtitleRenderer::shared() {
  static SubtitleRenderer renderer;
  return renderer;
}

void SubtitleRenderer::givePlainSize(ASS_Track& track) {
  // Font sizes are in the script's rows, scaled to the frame's.
  const int rows = track.PlayResY > 0 ? track.PlayResY : 288;
  for (int i = 0; i < track.n_styles; ++i) track.styles[i].FontSize = kPlainFontHeight * rows;
}

SubtitleRenderer::SubtitleRenderer() { make(); }

SubtitleRenderer::~SubtitleRenderer() {
  if (renderer_) ass_renderer_done(renderer_);
}

void SubtitleRenderer::make() {
  renderer_ = ass_renderer_init(SubtitleTrack::library());
  useFonts();
  // What a few screens of text need, whatever a track asks for.
  if (renderer_) ass_set_cache_limits(renderer_, kCachedGlyphs, kCachedBitmapMegabytes);
}

void SubtitleRenderer::useFonts() {
  // A font with wide coverage for styles that name none the system or the film has.
  if (renderer_) ass_set_fonts(renderer_, nullptr, "DejaVu Sans", ASS_FONTPROVIDER_FONTCONFIG, nullptr, 1);
  drawnSinceFonts_ = false;
  lastTrack_ = nullptr;
}

std::unique_ptr<FontHold> SubtitleRenderer::holdFonts(const std::vector<AttachedFont>& fonts) {
  auto hold = std::make_unique<FontHold>();
  if (fonts.empty()) return hold;
  if (fonts_.wouldPass(fonts)) {
    // The library may be cleared only with no renderer reading it.
    if (renderer_) ass_renderer_done(renderer_);
    renderer_ = nullptr;
    fonts_.clear(SubtitleTrack::library());
    fonts_.give(SubtitleTrack::library(), fonts, hold->keys);
    make();
  } else if (fonts_.give(SubtitleTrack::library(), fonts, hold->keys) && drawnSinceFonts_) {
    useFonts();
  }
  // Otherwise the renderer opens the new fonts at its next frame.
  return hold;
}

FontHold::~FontHold() {
  if (!keys.empty()) SubtitleRenderer::shared().fonts_.release(keys);
}

QImage SubtitleRenderer::render(const SubtitleTrack& track, std::int64_t ms, QSize size) {
  if (!renderer_ || size.isEmpty()) return {};
  return track.withTrack([&](ASS_Track* t) -> QImage {
    ass_set_frame_size(renderer_, size.width(), size.height());
    int changed = 0;
    drawnSinceFonts_ = true;
    const ASS_Image* parts = ass_render_frame(renderer_, t, ms, &changed);
    if (!parts) {
      last_ = QImage();
      return {};
    }
    if (!changed && &track == lastTrack_ && lastSize_ == size) return last_;
    // Only the box the text takes, placed by its offset: the rest of the frame
    // is not painted over. Premultiplied is what the painter lays over
    // fastest; the blend keeps the channels premultiplied because it mixes
    // alpha the same way.
    QRect box;
    for (const ASS_Image* part = parts; part; part = part->next)
      if (part->w > 0 && part->h > 0) box |= QRect(part->dst_x, part->dst_y, part->w, part->h);
    box &= QRect(QPoint(0, 0), size);
    if (box.isEmpty()) {
      last_ = QImage();
      return {};
    }
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setOffset(box.topLeft());
    for (const ASS_Image* part = parts; part; part = part->next) blend(*part, image, box.topLeft());
    lastTrack_ = &track;
    lastSize_ = size;
    last_ = image;
    return image;
  });
}

}  // namespace mci
