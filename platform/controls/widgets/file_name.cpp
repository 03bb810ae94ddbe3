#include "file_name.h"

namespace {

// Length of the valid UTF-8 sequence at data[i], or 0 when it is not one.
qsizetype validSequence(const unsigned char* data, qsizetype size, qsizetype i) {
  const unsigned char lead = data[i];
  if (lead < 0x80) return 1;
  qsizetype length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the second byte's range
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // overlong
    if (lead == 0xed) high = 0x9f;  // surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // overlong
    if (lead == 0xf4) high = 0x8f;  // past U+10FFFF
  } else {
    return 0;
  }
  if (i + length > size || data[i + 1] < low || data[i + 1] > high) return 0;
  for (qsizetype k = 2; k < length; ++k)
    if ((data[i + k] & 0xc0) != 0x80) return 0;
  return length;
}

bool isEscape(char16_t c) { return c >= 0xdc80 && c <= 0xdcff; }

}  // namespace

QString DecodeFileName(const QByteArray& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype size = bytes.size();
  QString out;
  qsizetype run = 0;  // start of the valid run not yet decoded
  qsizetype i = 0;
  while (i < size) {
    if (const qsizetype length = validSequence(data, size, i)) {
      i += length;
      continue;
    }
    out += QString::fromUtf8(bytes.constData() + run, i - run);
    out += QChar(static_cast<char16_t>(0xdc00 + data[i]));
    run = ++i;
  }
  if (run == 0) return QString::fromUtf8(bytes);
  out += QString::fromUtf8(bytes.constData() + run, size - run);
  return out;
}

QByteArray EncodeFileName(const QString& name) {
  QByteArray out;
  qsizetype run = 0;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    // A lone low surrogate only: one after a high surrogate is half of a pair.
    if (!isEscape(c) || (i > 0 && name[i - 1].isHighSurrogate())) continue;
    out += QStringView(name).sliced(run, i - run).toUtf8();
    out += static_cast<char>(c - 0xdc00);
    run = i + 1;
  }
  if (run == 0) return name.toUtf8();
  out += QStringView(name).sliced(run).toUtf8();
  return out;
}
