// File names as the system stores them (bytes, usually but not always UTF-8)
// and as the controls hold them (QString). QFile::decodeName turns bytes that
// are not UTF-8 into U+FFFD, so such a file could be shown but never opened;
// here each such byte becomes the lone surrogate U+DC00 + byte instead, which
// no valid UTF-8 decodes to, and encoding turns it back into that byte.
#pragma once

#include <QByteArray>
#include <QString>

QString DecodeFileName(const QByteArray& bytes);
QByteArray EncodeFileName(const QString& name);
