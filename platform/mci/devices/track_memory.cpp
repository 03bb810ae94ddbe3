/*
 * Keeps one process-wide map from path to identity and track choice; a recall needs both path and
 * identity to match, and a file without an identity is never stored.
 */
#include "devices/track_memory.h"

#include <map>

namespace mci {
namespace {

// Enough for every file a person moves between in one sitting.
constexpr std::size_t kKept = 64;

struct Kept {
  MediaFile::Identity identity;
  TrackChoice choice;
};

std::map<std::string, Kept>& kept() {
  static std::map<std::string, Kept> files;
  return files;
}

}  // namespace

std::optional<TrackChoice> recallTracks(const MediaFile& file) {
  const auto identity = file.identity();
  const auto found = kept().find(file.path());
  if (!identity || found == kept().end() || !(found->second.identity == *identity)) return std::nullopt;
  return found->second.choice;
}

void rememberTracks(const MediaFile& file, const TrackChoice& choice) {
  const auto identity = file.identity();
  if (!identity) return;
  // Only a new path at the limit evicts, and what goes is the first in path order, not the oldest.
  if (kept().size() >= kKept && !kept().count(file.path())) kept().erase(kept().begin());
  kept()[file.path()] = Kept{*identity, choice};
}

}  // namespace mci
