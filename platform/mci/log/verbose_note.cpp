/*
 * Remembers printed texts in a set, which stays untouched while MMPLAY_VERBOSE is unset, and
 * prints under the same lock.
 */
#include "log/verbose_note.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace mci {

void noteOnce(const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> said;
  if (!std::getenv("MMPLAY_VERBOSE")) return;
  std::lock_guard lock(mutex);
  if (!said.insert(text).second) return;
  std::fprintf(stderr, "mmplay: %s\n", text.c_str());
}

}  // namespace mci
