// Files made by the ffmpeg command line, once per build: each is kept in the
// build tree under a hash of how it was made and copied to where a test wants
// it, so that the suite encodes nothing twice and a test may cut or patch its
// own copy.
#pragma once

#include <QCryptographicHash>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

#include "run_program.h"

namespace fixture {

inline QString ffmpegProgram() { return QStandardPaths::findExecutable(QStringLiteral("ffmpeg")); }

// `to` as `ffmpeg -nostdin -v error -y ARGS to` writes it. The files named in
// `inputs` count by their contents, not their paths, which change every run.
inline ::testing::AssertionResult ffmpeg(const QStringList& args, const QString& to, const QStringList& inputs = {}) {
  const QString program = ffmpegProgram();
  if (program.isEmpty()) return ::testing::AssertionFailure() << "the ffmpeg command line is not installed";
  QCryptographicHash hash(QCryptographicHash::Sha1);
  // A new ffmpeg may encode differently: its files are made afresh.
  hash.addData(QByteArray::number(QFileInfo(program).lastModified().toMSecsSinceEpoch()));
  for (const QString& arg : args) {
    if (inputs.contains(arg)) {
      QFile input(arg);
      if (!input.open(QIODevice::ReadOnly)) return ::testing::AssertionFailure() << "cannot read " << arg.toStdString();
      hash.addData(input.readAll());
    } else {
      hash.addData(arg.toUtf8());
    }
    hash.addData(QByteArray(1, '\0'));
  }
  const QString name = QFileInfo(to).fileName();
  const QDir cache(QStringLiteral(MMPLAY_FIXTURE_CACHE));
  if (!cache.mkpath(QStringLiteral(".")))
    return ::testing::AssertionFailure() << "cannot make " << cache.path().toStdString();
  const QString kept = cache.filePath(QString::fromLatin1(hash.result().toHex().left(16)) + u'-' + name);
  if (!QFile::exists(kept)) {
    // Test programs run side by side: each encodes under a name of its own
    // (ending in the same extension, which chooses the format) and renames,
    // which replaces atomically, so no reader sees half a file.
    const QString part = cache.filePath(QStringLiteral("part-%1-%2").arg(::getpid()).arg(name));
    QByteArray errors;
    if (!runProgram(program, QStringList{"-nostdin", "-v", "error", "-y"} + args + QStringList{part}, 60000, &errors))
      return ::testing::AssertionFailure() << "ffmpeg " << args.join(u' ').toStdString() << ": "
                                           << errors.toStdString();
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(kept).constData()) != 0)
      return ::testing::AssertionFailure() << "cannot keep " << kept.toStdString();
  }
  QFile::remove(to);
  if (!QFile::copy(kept, to))
    return ::testing::AssertionFailure() << "cannot copy " << kept.toStdString() << " to " << to.toStdString();
  return ::testing::AssertionSuccess();
}

// `from` re-encoded into `to`.
inline ::testing::AssertionResult ffmpegEncode(const QString& from, const QString& to, const QStringList& codecArgs) {
  return ffmpeg(QStringList{"-i", from} + codecArgs, to, {from});
}

}  // namespace fixture
