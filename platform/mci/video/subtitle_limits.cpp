#include "video/subtitle_limits.h"

#include <ass/ass.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace mci {
namespace {

struct Limit {
  std::string_view tag;  // longer names before their prefixes
  double low, high;      // in script pixels, or per cent for the scales
};

// Blur, edge blur, borders and shadows beyond these look no different on a screen.
constexpr double kMaxSpread = 20;

bool numberStarts(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The override tag at `line[at]` (just after its backslash), when it asks for
// more than its limit, written bounded to `out`, `at` moved past it; any
// other tag is left for the caller to copy.
void boundTag(std::string_view line, std::size_t& at, int scriptHeight, std::string& out) {
  const double height = std::max(scriptHeight, 1);
  const Limit limits[] = {
      {"fscx", 0, 400}, {"fscy", 0, 400},  {"fsp", -height, height}, {"fs", 0, height},
      {"blur", 0, kMaxSpread}, {"be", 0, kMaxSpread}, {"xbord", 0, kMaxSpread}, {"ybord", 0, kMaxSpread},
      {"bord", 0, kMaxSpread}, {"xshad", -kMaxSpread, kMaxSpread}, {"yshad", -kMaxSpread, kMaxSpread},
      {"shad", -kMaxSpread, kMaxSpread},
  };
  for (const Limit& limit : limits) {
    if (line.substr(at, limit.tag.size()) != limit.tag) continue;
    std::size_t end = at + limit.tag.size();
    if (end >= line.size() || !numberStarts(line[end])) break;
    const std::size_t from = end;
    while (end < line.size() && numberStarts(line[end])) ++end;
    // libass reads an exponent too.
    if (end + 1 < line.size() && (line[end] == 'e' || line[end] == 'E') &&
        (numberStarts(line[end + 1]) || line[end + 1] == '+'))
      for (end += 2; end < line.size() && numberStarts(line[end]);) ++end;
    double value = 0;
    const auto [stop, error] = std::from_chars(line.data() + from, line.data() + end, value);
    if (error != std::errc() && error != std::errc::result_out_of_range) break;
    if (error == std::errc::result_out_of_range) value = line[from] == '-' ? limit.low : limit.high;
    if (value >= limit.low && value <= limit.high) break;
    char bounded[32];
    std::snprintf(bounded, sizeof bounded, "%g", std::clamp(value, limit.low, limit.high));
    out.append(limit.tag).append(bounded);
    at = end;
    (void)stop;
    return;
  }
}

}  // namespace

int scriptHeight(const ASS_Track& track) { return track.PlayResY > 0 ? track.PlayResY : 288; }

void boundStyles(ASS_Track& track) {
  const double height = scriptHeight(track);
  // libass reads "nan" as a number too.
  const auto within = [](double& value, double low, double high) {
    value = std::isnan(value) ? low : std::clamp(value, low, high);
  };
  for (int i = 0; i < track.n_styles; ++i) {
    ASS_Style& style = track.styles[i];
    within(style.FontSize, 0.0, height);
    within(style.ScaleX, 0.0, 4.0);  // 1.0 is 100 %
    within(style.ScaleY, 0.0, 4.0);
    // A glyph taller than the picture is drawn mostly off it, or not at all.
    if (style.FontSize * style.ScaleY > height) style.ScaleY = height / style.FontSize;
    // Spacing is scaled with the glyphs, and a single letter is placed as if
    // it were followed by it: a wide one pushes the line off the picture.
    const double spacing = style.ScaleX > 0 ? height / 4 / style.ScaleX : height;
    within(style.Spacing, -spacing, spacing);
    within(style.Outline, 0.0, kMaxSpread);
    within(style.Shadow, -kMaxSpread, kMaxSpread);
    within(style.Blur, 0.0, kMaxSpread);
  }
}

std::string boundedOverrides(std::string_view line, int scriptHeight) {
  std::string out;
  out.reserve(line.size());
  bool inBlock = false;
  for (std::size_t at = 0; at < line.size();) {
    const char c = line[at];
    if (c == '{') inBlock = true;
    else if (c == '}') inBlock = false;
    out += c;
    ++at;
    if (inBlock && c == '\\' && at < line.size()) boundTag(line, at, scriptHeight, out);
  }
  return out;
}

}  // namespace mci
