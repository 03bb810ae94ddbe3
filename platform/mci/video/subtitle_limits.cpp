#include "video/subtitle_limits.h"

#include <algorithm>
#include <charconv>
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
