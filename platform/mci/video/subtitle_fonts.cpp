/*
 * Counts the holders of each distinct font and keeps its bytes only while that count is above
 * zero. give() raises the counts and release() lowers them by the same keys; clear() drops entries
 * at zero and refills the library from the rest. givenBytes_ totals the entries of given_, held or
 * not.
 */
#include "video/subtitle_fonts.h"

#include <ass/ass.h>
#include <climits>
#include <set>
#include <string_view>

namespace mci {
namespace {

SubtitleFonts::Key keyOf(const std::string& bytes) { return {bytes.size(), std::hash<std::string_view>{}(bytes)}; }

void add(ass_library* library, const std::string& name, const std::string& bytes) {
  if (bytes.size() <= INT_MAX) ass_add_font(library, name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

bool SubtitleFonts::wouldPass(const std::vector<AttachedFont>& fonts) const {
  // A font listed twice adds its length once, as in give().
  std::set<Key> fresh;
  std::int64_t bytes = givenBytes_;
  for (const AttachedFont& font : fonts)
    if (const Key key = keyOf(*font.bytes); !given_.contains(key) && fresh.insert(key).second)
      bytes += static_cast<std::int64_t>(key.first);
  return bytes > kMaxGivenBytes;
}

void SubtitleFonts::clear(ass_library* library) {
  ass_clear_fonts(library);
  givenBytes_ = 0;
  for (auto it = given_.begin(); it != given_.end();) {
    // Its bytes are gone already; without the entry, a later give() adds the font anew.
    if (it->second.holders == 0) {
      it = given_.erase(it);
      continue;
    }
    add(library, it->second.name, *it->second.bytes);
    givenBytes_ += static_cast<std::int64_t>(it->first.first);
    ++it;
  }
}

bool SubtitleFonts::give(ass_library* library, const std::vector<AttachedFont>& fonts, std::vector<Key>& held) {
  bool added = false;
  for (const AttachedFont& font : fonts) {
    const Key key = keyOf(*font.bytes);
    // An entry is a font the library has: made here, erased by a clearing only.
    const auto [it, fresh] = given_.try_emplace(key);
    if (fresh) {
      it->second.name = font.name;
      add(library, font.name, *font.bytes);
      givenBytes_ += static_cast<std::int64_t>(key.first);
      added = true;
    }
    // release() drops the bytes with the last holder, so the next first holder restores them for
    // clear().
    if (it->second.holders++ == 0) it->second.bytes = font.bytes;
    // Pushed for duplicates too, so release() undoes each increment.
    held.push_back(key);
  }
  return added;
}

void SubtitleFonts::release(const std::vector<Key>& held) {
  for (const Key& key : held) {
    const auto it = given_.find(key);
    if (it != given_.end() && --it->second.holders == 0) it->second.bytes.reset();
  }
}

}  // namespace mci
