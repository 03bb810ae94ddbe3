#include "widgets/file_mask.h"

#include <QChar>
#include <QList>
#include <QStringView>

// Matched by hand rather than through a regular expression: the list applies
// a mask at start-up, and the expression engine and its compiled code would
// be the only thing that needs it, half a megabyte of an idle window.

namespace {

constexpr char32_t kAnyRun = 0x110000;
constexpr char32_t kOne = 0x110001;

// The code point at i and its length in UTF-16 units; a lone surrogate (a
// byte of a name that was not UTF-8) stands for itself.
char32_t codePointAt(QStringView s, qsizetype i, qsizetype& units) {
  const QChar c = s[i];
  if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
    units = 2;
    return QChar::surrogateToUcs4(c, s[i + 1]);
  }
  units = 1;
  return c.unicode();
}

char32_t folded(char32_t c) { return QChar::toCaseFolded(c); }

std::u32string compile(QStringView mask) {
  std::u32string glob;
  for (qsizetype i = 0, units = 0; i < mask.size(); i += units) {
    const char32_t c = codePointAt(mask, i, units);
    glob += c == U'*' ? kAnyRun : c == U'?' ? kOne : folded(c);
  }
  return glob;
}

// Wildcard matching that goes back only to the last "*": linear in the name
// for each "*", and never exponential.
bool globMatches(const std::u32string& glob, QStringView name) {
  std::size_t g = 0;
  qsizetype n = 0;
  std::size_t starGlob = std::u32string::npos;
  qsizetype starName = 0;
  while (n < name.size()) {
    qsizetype units = 0;
    const char32_t c = codePointAt(name, n, units);
    if (g < glob.size() && glob[g] == kAnyRun) {
      starGlob = g++;
      starName = n;
    } else if (g < glob.size() && (glob[g] == kOne || glob[g] == folded(c))) {
      ++g;
      n += units;
    } else if (starGlob != std::u32string::npos) {
      g = starGlob + 1;
      qsizetype skipped = 0;
      codePointAt(name, starName, skipped);
      starName += skipped;
      n = starName;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == kAnyRun) ++g;
  return g == glob.size();
}

}  // namespace

FileMask::FileMask(const QString& masks) {
  for (QStringView mask : QStringView(masks).split(u';', Qt::SkipEmptyParts)) {
    mask = mask.trimmed();
    if (mask.isEmpty()) continue;
    if (mask == u"*" || mask == u"*.*") {
      all_ = true;
      return;
    }
    if (mask.endsWith(u".*")) globs_.push_back(compile(mask.chopped(2)));
    globs_.push_back(compile(mask));
  }
  all_ = globs_.empty();
}

bool FileMask::Matches(const QString& name) const {
  if (all_) return true;
  for (const std::u32string& glob : globs_)
    if (globMatches(glob, name)) return true;
  return false;
}
