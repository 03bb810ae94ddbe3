#include "input/webvtt_blocks.h"

#include <algorithm>

namespace mci {
namespace {

constexpr std::string_view kMark = "\xEF\xBB\xBF";

// The line at `at` without its end, and `at` moved past that end (\n, \r\n or \r).
std::string_view nextLine(std::string_view text, std::size_t& at) {
  const std::size_t from = at;
  const std::size_t end = std::min(text.find_first_of("\r\n", from), text.size());
  at = end;
  if (at < text.size() && text[at] == '\r') ++at;
  if (at < text.size() && text[at] == '\n' && (at == end || text[at - 1] == '\r')) ++at;
  return text.substr(from, end - from);
}

}  // namespace

bool isWebvtt(std::string_view text) {
  if (text.substr(0, kMark.size()) == kMark) text.remove_prefix(kMark.size());
  return text.substr(0, 6) == "WEBVTT";
}

std::string webvttCues(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool header = true;
  for (std::size_t at = 0; at < text.size();) {
    // Blank lines between blocks are kept as they stand.
    std::size_t from = at;
    if (nextLine(text, from).empty()) {
      out.append(text.substr(at, from - at));
      at = from;
      continue;
    }
    const std::size_t start = at;
    std::size_t lines = 0;
    bool timed = false;
    for (std::string_view line; at < text.size() && !(line = nextLine(text, at)).empty();)
      if (++lines <= 2 && line.find("-->") != std::string_view::npos) timed = true;
    if (header || timed) out.append(text.substr(start, at - start));
    header = false;
  }
  return out;
}

}  // namespace mci
