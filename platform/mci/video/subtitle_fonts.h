// The fonts films have given libass's one library, for their tracks to be
// drawn in the faces they name. libass keeps every font it is given until all
// are cleared at once, and reads them while drawing; so each distinct font is
// given once (a film opened again gives nothing), and when the films opened one
// after another would take the library past kMaxGivenBytes it is cleared and
// given again the fonts of the films still open, the others let go.
//
// Threads: the user-interface thread alone (the renderer's, which owns it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "input/attached_fonts.h"
#include "input/matroska_attachments.h"

struct ass_library;

namespace mci {

class SubtitleFonts {
 public:
  using Key = std::pair<std::size_t, std::size_t>;  // the font's length, a hash of its bytes
  // Four films' fonts at the cap on each.
  static constexpr std::int64_t kMaxGivenBytes = 4 * kMaxKeptBytes;

  // Whether giving `fonts` would take the library past kMaxGivenBytes.
  bool wouldPass(const std::vector<AttachedFont>& fonts) const;
  // Empties the library and gives it again the fonts still held. Only while
  // no renderer is made on it: a renderer reads the fonts it was shown. Tracks
  // may stay, as they never read them (libass is not asked to take a script's own).
  void clear(ass_library* library);
  // Gives `library` those of `fonts` it lacks and holds them all, adding their
  // keys to `held`; true when any was new to it.
  bool give(ass_library* library, const std::vector<AttachedFont>& fonts, std::vector<Key>& held);
  void release(const std::vector<Key>& held);

  std::int64_t givenBytes() const { return givenBytes_; }

 private:
  struct Given {
    std::string name;
    std::shared_ptr<const std::string> bytes;  // while held: what a clearing gives again
    int holders = 0;
  };
  std::map<Key, Given> given_;
  std::int64_t givenBytes_ = 0;
};

}  // namespace mci
