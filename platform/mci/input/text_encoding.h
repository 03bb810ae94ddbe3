// The character set of a subtitle file, as far as its bytes tell: nothing
// to convert for UTF-8 (with or without a mark) and UTF-16 with its mark
// (FFmpeg's text demuxers read those), else the legacy 8-bit set to convert
// from. That is the locale's own when it is a legacy one; under a UTF-8
// locale it is guessed from the bytes: Cyrillic letters sit almost all above
// 0xC0, Central European ones show bytes that are no letter in Western text.
#pragma once

#include <string>
#include <string_view>

namespace mci {

// An iconv name ("CP1252", ...), or empty when the text needs no conversion.
// `localeCodeset` is nl_langinfo(CODESET) as the caller has it; `cut`: the
// bytes are the start of a longer text, so a sequence may end unfinished.
std::string legacyEncoding(std::string_view bytes, std::string_view localeCodeset, bool cut = false);

// The locale's codeset (nl_langinfo(CODESET)).
std::string localeCodeset();

bool isValidUtf8(std::string_view bytes, bool cut = false);

// `bytes` in `charset` (UTF-8 when empty) as valid UTF-8: whatever cannot be
// read (a stray byte, a surrogate, a byte the set does not define) becomes
// U+FFFD, so a damaged cue is drawn with its marks rather than dropped.
std::string readableText(std::string_view bytes, const std::string& charset);

// A subtitle file's bytes as valid UTF-8: UTF-16 (told by its mark) read
// here rather than by FFmpeg's text reader, which ends the text at a lone
// surrogate; any other file from the set legacyEncoding tells from its first
// `sniff` bytes. What cannot be read becomes U+FFFD, as in readableText.
std::string fileText(std::string_view bytes, std::string_view localeCodeset, std::size_t sniff);

// `text` cut to at most `bytes`, never inside a character; true when cut.
bool cutText(std::string& text, std::size_t bytes);

}  // namespace mci
