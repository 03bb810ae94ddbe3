#include <gtest/gtest.h>

#include "widgets/file_mask.h"

namespace {

struct Case {
  const char* masks;
  const char* name;
  bool matches;
};

TEST(FileMask, MatchesAsTyped) {
  const Case cases[] = {
      // case is ignored both ways
      {"*.avi", "clip.avi", true},
      {"*.avi", "CLIP.AVI", true},
      {"*.AVI", "clip.avi", true},
      {"*.mid", "ÉCOLE.MID", true},
      {"école.*", "ÉCOLE.MID", true},
      // "*" is any run, the empty one too; the rest must match whole
      {"*.avi", ".avi", true},
      {"*.avi", "clip.avi.txt", false},
      {"*.avi", "clipavi", false},
      {"*.avi", "clip.av", false},
      {"clip*", "clip", true},
      // "?" is exactly one character
      {"?.wav", "a.wav", true},
      {"?.wav", "ab.wav", false},
      {"?.wav", ".wav", false},
      {"a?c", "a.c", true},
      {"?.wav", "\U0001F3B5.wav", true},  // one character outside the 16-bit range
      // "*" takes back as much as it must, however many there are
      {"*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", true},
      {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
      {"*.tar.*", "x.tar.gz", true},
      // "*.*" takes every name, also one without a dot; "name.*" takes the bare name
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*.*", ".profile", true},
      {"readme.*", "README", true},
      {"readme.*", "readme.txt", true},
      {"readme.*", "readmes", false},
      // several masks, spaces around them ignored, empty ones skipped
      {"*.wav;*.mid", "x.MID", true},
      {"*.wav;*.mid", "x.wav", true},
      {"*.wav;*.mid", "x.avi", false},
      {"*.wav; *.mid ;", "x.mid", true},
      {";;", "anything", true},
      {"", "anything", true},
      // everything else is literal, brackets and regular expression signs too
      {"a+b(1).avi", "A+B(1).avi", true},
      {"[ab].avi", "a.avi", false},
      {"[ab].avi", "[AB].avi", true},
      {"a.c", "abc", false},
      {"*.avi", "two\nlines.avi", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.masks)), c.matches)
        << "mask \"" << c.masks << "\", name \"" << c.name << "\"";
  }
}

}  // namespace
