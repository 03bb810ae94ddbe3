/*
 * Compiles a list such as "*.mp3;*.wav" into one case-insensitive expression that must match the
 * whole name, or sets all_, which bypasses the expression.
 */
#include "file_mask.h"

#include <QStringList>

FileMask::FileMask(const QString& masks) {
  QStringList alternatives;
  for (QStringView mask : QStringView(masks).split(u';', Qt::SkipEmptyParts)) {
    mask = mask.trimmed();
    if (mask.isEmpty()) continue;
    if (mask == u"*" || mask == u"*.*") {
      all_ = true;
      return;
    }
    // A trailing ".*" also admits names without a dot: "readme.*" becomes readme(?:\..*)? and
    // matches both "readme" and "readme.txt".
    const bool optionalExtension = mask.endsWith(u".*");
    if (optionalExtension) mask.chop(2);
    QString rx;
    for (QChar c : mask) {
      if (c == u'*')
        rx += QLatin1String(".*");
      else if (c == u'?')
        rx += u'.';
      else
        rx += QRegularExpression::escape(QString(c));
    }
    if (optionalExtension) rx += QLatin1String("(?:\\..*)?");
    alternatives << rx;
  }
  // An empty list, or one of only separators and blanks, matches every name.
  if (alternatives.isEmpty()) {
    all_ = true;
    return;
  }
  // File names may hold any character but "/" and NUL, line breaks included.
  pattern_ =
      QRegularExpression(QRegularExpression::anchoredPattern(alternatives.join(u'|')),
                         QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  pattern_.optimize();
}

bool FileMask::Matches(const QString& name) const { return all_ || pattern_.match(name).hasMatch(); }
