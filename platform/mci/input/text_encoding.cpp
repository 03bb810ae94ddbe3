#include "input/text_encoding.h"

#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iconv.h>
#include <langinfo.h>

namespace mci {
namespace {

bool startsWith(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ¹ ³ ¾ ± ¶ ¼ in a Western reading, inside a word: š ł ž ą ś ź in ISO-8859-2.
bool centralEuropeanMark(unsigned char c) {
  return c == 0xB9 || c == 0xB3 || c == 0xBE || c == 0xB1 || c == 0xB6 || c == 0xBC;
}

// What a lax reading counts as UTF-8: sequences of the right shape, and the bytes that are not.
struct Utf8Shape {
  std::size_t sequences = 0, strays = 0;
};

Utf8Shape utf8Shape(std::string_view bytes) {
  Utf8Shape shape;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const int more = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
    int k = 1;
    while (more > 0 && k <= more && i + k < bytes.size() && (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80) ++k;
    if (more == 0) {
      ++i;
    } else if (more > 0 && k == more + 1) {
      ++shape.sequences;
      i += k;
    } else {
      ++shape.strays;
      ++i;
    }
  }
  return shape;
}

bool isUtf8Name(std::string_view codeset) {
  std::string lower(codeset);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "utf-8" || lower == "utf8";
}

}  // namespace

bool isValidUtf8(std::string_view bytes, bool cut) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    int more = 0;
    // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so none of
    // them may lead.
    if (c < 0x80) more = 0;
    else if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if (c >= 0xE0 && c <= 0xEF) more = 2;
    else if (c >= 0xF0 && c <= 0xF4) more = 3;
    else return false;
    // A text ending in E2 82 stops here: the lead wants two more bytes and has one, so the answer
    // is `cut`.
    if (i + more >= bytes.size()) return cut;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

std::string legacyEncoding(std::string_view bytes, std::string_view codeset, bool cut) {
  if (startsWith(bytes, "\xEF\xBB\xBF") || startsWith(bytes, "\xFF\xFE") || startsWith(bytes, "\xFE\xFF")) return {};
  if (isValidUtf8(bytes, cut)) return {};
  // UTF-8 text with a few damaged bytes stays UTF-8: read as a legacy set, every
  // one of its letters would be wrong to mend a few.
  if (const Utf8Shape shape = utf8Shape(bytes); shape.sequences > 0 && shape.strays <= shape.sequences) return {};
  // The C locale names plain ASCII, which says nothing about the file.
  if (!codeset.empty() && !isUtf8Name(codeset) && codeset != "ANSI_X3.4-1968") return std::string(codeset);

  std::size_t high = 0, upper = 0, c1 = 0, ascii = 0, marks = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (isAsciiLetter(c)) ++ascii;
    if (c < 0x80) continue;
    ++high;
    if (c >= 0xC0) ++upper;
    if (c < 0xA0) ++c1;
    const bool inWord = (i > 0 && isAsciiLetter(static_cast<unsigned char>(bytes[i - 1]))) ||
                        (i + 1 < bytes.size() && isAsciiLetter(static_cast<unsigned char>(bytes[i + 1])));
    if (centralEuropeanMark(c) && inWord) ++marks;
  }
  if (upper > ascii && upper * 10 >= high * 7) return "CP1251";
  if (marks > 0) return c1 > 0 ? "CP1250" : "ISO-8859-2";
  return "CP1252";
}

std::string readableText(std::string_view bytes, const std::string& charset) {
  if (charset.empty()) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
  const iconv_t converter = iconv_open("UTF-8", charset.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return readableText(bytes, {});
  std::string out;
  std::string chunk(4096, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    char* to = chunk.data();
    std::size_t room = chunk.size();
    const std::size_t done = iconv(converter, &in, &left, &to, &room);
    out.append(chunk.data(), chunk.size() - room);
    if (done != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A byte the set does not define, or a sequence cut at the end.
    out += "\xEF\xBF\xBD";
    ++in;
    --left;
  }
  iconv_close(converter);
  return out;
}

std::string fileText(std::string_view bytes, std::string_view codeset, std::size_t sniff) {
  if (startsWith(bytes, "\xFF\xFE") || startsWith(bytes, "\xFE\xFF")) {
    QStringDecoder decoder(QStringConverter::Utf16);  // the mark tells the byte order
    QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Qt carries a lone surrogate through and writes it to UTF-8 as '?'.
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (!text[i].isSurrogate()) continue;
      if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
      else text[i] = QChar::ReplacementCharacter;
    }
    return text.toStdString();
  }
  const std::string_view head = bytes.substr(0, sniff);
  const std::string charset = legacyEncoding(head, codeset, bytes.size() > head.size());
  // Most files are UTF-8 already: no trip through UTF-16 and back.
  if (charset.empty() && isValidUtf8(bytes)) return std::string(bytes);
  return readableText(bytes, charset);
}

bool cutText(std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return false;
  std::size_t at = bytes;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  text.resize(at);
  return true;
}

std::string localeCodeset() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset ? codeset : "";
}

}  // namespace mci
