// File name masks as a person types them: "*" stands for any run of
// characters, "?" for exactly one, letters match in either case, and several
// masks may be given separated by ";". A mask ending in ".*" also matches the
// name without that dot, so "*.*" matches every name, with a dot or without.
// An empty mask matches every name.
#pragma once

#include <QString>
#include <string>
#include <vector>

class FileMask {
 public:
  explicit FileMask(const QString& masks = QStringLiteral("*.*"));
  bool Matches(const QString& name) const;

 private:
  bool all_ = false;  // some mask matches everything: nothing to compare
  // Case-folded code points; "*" and "?" as values no character has.
  std::vector<std::u32string> globs_;
};

inline bool MatchesMask(const QString& name, const QString& masks) { return FileMask(masks).Matches(name); }
