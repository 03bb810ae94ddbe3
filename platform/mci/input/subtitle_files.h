// The subtitle files that go with a film: beside it, of its name, as SubRip,
// ASS/SSA or WebVTT, bare (film.srt) or with a language between
// (film.en.srt, film.pt-BR.ass). Only names are listed here; each is opened
// through MediaFile, which takes regular files alone.
#pragma once

#include <string>
#include <vector>

namespace mci {

// Full paths: the bare names first, then the others by name.
std::vector<std::string> subtitleFilesBeside(const std::string& filmPath);

}  // namespace mci
