/*
 * Scans the film's own directory once and keeps the entries whose extension and stem fit it. A
 * stem fits when it equals the film's, or continues it with a dot and a tag that isTag accepts.
 * Each match carries a flag for the tag, so one sort of the pairs settles the order.
 */
#include "input/subtitle_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace mci {
namespace {

constexpr std::size_t kMaxTagLength = 16;

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool isSubtitleExtension(const std::string& extension) {
  const std::string lower = lowered(extension);
  return lower == ".srt" || lower == ".ass" || lower == ".ssa" || lower == ".vtt";
}

// A language tag: letters, digits, '-' and '_'.
bool isTag(const std::string& tag) {
  return !tag.empty() && tag.size() <= kMaxTagLength && std::all_of(tag.begin(), tag.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '-' || c == '_';
         });
}

}  // namespace

std::vector<std::string> subtitleFilesBeside(const std::string& filmPath) {
  namespace fs = std::filesystem;
  const fs::path film(filmPath);
  const std::string stem = film.stem().string();
  std::vector<std::pair<bool, std::string>> found;  // (has a tag, path)
  // With the error code nothing throws for a directory that can't be read: the loop ends and
  // whatever was found so far is returned.
  std::error_code error;
  for (fs::directory_iterator it(film.parent_path().empty() ? fs::path(".") : film.parent_path(), error), end;
       !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    if (path == film || !isSubtitleExtension(path.extension().string())) continue;
    const std::string base = path.stem().string();
    // For film.mkv, "film.en" gives the tag "en"; "film.en.forced" is passed over, since a dot
    // can't be part of a tag.
    if (base == stem) {
      found.emplace_back(false, path.string());
    } else if (base.size() > stem.size() + 1 && base.compare(0, stem.size(), stem) == 0 && base[stem.size()] == '.' &&
               isTag(base.substr(stem.size() + 1))) {
      found.emplace_back(true, path.string());
    }
  }
  // False sorts before true.
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& [tagged, path] : found) paths.push_back(std::move(path));
  return paths;
}

}  // namespace mci
