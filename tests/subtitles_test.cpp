// Subtitles and tracks of a film: text beside it or inside it drawn over the
// picture at its cues' times, the tracks chosen among and remembered, and the
// sound switched to another track without a gap.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/output/audio_output.h"
#include "core/media_file.h"
#include "devices/film_tracks.h"
#include "ffmpeg_fixture.h"
#include "input/ffmpeg_input.h"
#include "input/subtitle_files.h"
#include "input/text_encoding.h"
#include "input/webvtt_blocks.h"
#include "layer_device.h"
#include "mci.h"
#include "input/matroska_attachments.h"
#include "video/subtitle_limits.h"
#include "video/subtitle_renderer.h"
#include "video/subtitle_track.h"

#include <ass/ass.h>
#include <fontconfig/fontconfig.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using namespace mci;
using namespace layer;

// A cue from 1 s to 2 s of a 3 s picture at 25 frames a second.
constexpr int kInsideFrame = 37;
// At 25 frames a second a frame lasts 40 ms, so frame 37 stands at 1480 ms, inside the cue, and
// frame 12 at 480 ms, before it starts.
constexpr int kOutsideFrame = 12;
// The one cue most of the files here are built from. Variants replace "Hello" in it, so that word
// has to stay for them to differ.
const QByteArray kSrt = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello there\r\n\r\n";

// Replaces any file already there. False if it cannot be opened or takes fewer bytes than given,
// which stops the chain of steps in makeFiles().
bool write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Copies the code units as they lie in memory. No byte order mark is added; callers put FF FE in
// front.
QByteArray utf16(const QString& text) {
  return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);  // little-endian here
}

// The thresholds leave room for blending at the edges of glyphs and for lossy video, while white
// and red text can never pass for one another.
bool isWhite(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }
bool isRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 90 && qBlue(p) < 90; }

// Pixels of the text's colour in the lower half of the window.
int textPixels(QWidget* window, const std::function<bool(QRgb)>& colour) {
  // Grabs what the widget paints, so the subtitles are counted as drawn over the picture. The
  // picture itself is black and adds nothing to the count.
  const QImage image = window->grab().toImage();
  int n = 0;
  // Only the lower half is scanned, because the styles here align text to the bottom and the DVD
  // bar starts at row 180 of 240.
  for (int y = image.height() / 2; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += colour(image.pixel(x, y)) ? 1 : 0;
  return n;
}

// The caption is the film's file name without its folder. Callers check the result for null before
// using it.
QWidget* ownWindow(const QString& caption) { return fixture::pictureWindow(caption); }

// The file fontconfig draws `family` from.
QString fontFile(const char* family) {
  // Parse, substitute, then match: fontconfig expects both substitutions to be made on a pattern
  // before FcFontMatch.
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  // This string belongs to the matched pattern, so it is copied into path before that pattern is
  // destroyed below.
  FcChar8* file = nullptr;
  QString path;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
    path = QFile::decodeName(reinterpret_cast<const char*>(file));
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return path;
}

// DejaVu Sans Mono under a family name no font of the system has: its names
// rewritten in place, as Latin-1 and as UTF-16BE, the same length.
bool writeRenamedMono(const QString& to) {
  QFile font(fontFile("DejaVu Sans Mono"));
  if (!font.open(QIODevice::ReadOnly)) return false;
  QByteArray bytes = font.readAll();
  // Puts a zero byte before each ASCII letter, which is UTF-16BE: "De" becomes 00 44 00 65.
  const auto wide = [](const char* text) {
    QByteArray out;
    for (const char* c = text; *c; ++c) out.append('\0').append(*c);
    return out;
  };
  // Both names have six letters, so no byte after them moves and the offsets in the font's table
  // directory still hold. The first replacement cannot touch the wide names, as zero bytes stand
  // between their letters.
  bytes.replace("DejaVu", "Qzxkwj").replace(wide("DejaVu"), wide("Qzxkwj"));
  return write(to, bytes);
}

// White text 28 units high in a script 240 high, in the font given. Narrow and wide letters take
// equal widths only in a fixed-pitch face, so "iiii WWWW" comes out differently in a proportional
// one.
QString styledScript(const char* font) {
  return QStringLiteral(
             "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[V4+ Styles]\n"
             "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
             "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
             "MarginL, MarginR, MarginV, Encoding\n"
             "Style: Own,%1,28,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,2,10,10,10,1\n\n"
             "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
             "Dialogue: 0,0:00:01.00,0:00:02.00,Own,,0,0,0,,iiii WWWW\n")
      .arg(QLatin1String(font));
}

// An MKV of one DVD subtitle stream (pictures: the ffmpeg command line makes
// them only from pictures), through the encoder: a white bar from 1 s to 2 s.
bool writeDvdSubtitles(const QString& to) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
  AVCodecContext* encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!encoder) return false;
  encoder->width = 320;
  encoder->height = 240;
  encoder->time_base = {1, 1000};
  // Stays null if a step before its allocation fails; the cleanup at the end allows for that.
  AVFormatContext* out = nullptr;
  const QByteArray name = QFile::encodeName(to);
  // Each step runs only if those before it succeeded, and every path from here on reaches the
  // cleanup at the end.
  bool ok = avcodec_open2(encoder, codec, nullptr) >= 0 &&
            avformat_alloc_output_context2(&out, nullptr, "matroska", name.constData()) >= 0;
  AVStream* stream = ok ? avformat_new_stream(out, nullptr) : nullptr;
  // The parameters are copied after the encoder is opened, so that extradata it sets while opening
  // goes into the stream too.
  ok = stream && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0 &&
       avio_open(&out->pb, name.constData(), AVIO_FLAG_WRITE) >= 0;
  if (ok) {
    // Milliseconds, the unit in which the packet's times are given below. It has to be set before
    // the header is written.
    stream->time_base = {1, 1000};
    ok = avformat_write_header(out, nullptr) >= 0;
  }
  // One byte per pixel, each an index into the palette. Index 1 is opaque white, so the whole 120
  // by 30 rectangle is a white bar.
  std::vector<std::uint8_t> pixels(120 * 30, 1);
  std::uint32_t palette[4] = {0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
  // The rectangle, its pixels and its palette are all locals here, so the subtitle must not be
  // given to avsubtitle_free, which would free them.
  AVSubtitleRect rect{};
  rect.type = SUBTITLE_BITMAP;
  rect.x = 100;
  // Rows 180 to 209 of 240 lie in the lower half, where textPixels() looks.
  rect.y = 180;
  rect.w = 120;
  rect.h = 30;
  rect.nb_colors = 4;
  rect.data[0] = pixels.data();
  rect.linesize[0] = 120;
  rect.data[1] = reinterpret_cast<std::uint8_t*>(palette);
  AVSubtitleRect* rects[] = {&rect};
  AVSubtitle subtitle{};
  // Milliseconds counted from pts, while pts itself is in units of AV_TIME_BASE: the bar shows
  // from 1 s to 2 s.
  subtitle.end_display_time = 1000;
  subtitle.num_rects = 1;
  subtitle.rects = rects;
  subtitle.pts = AV_TIME_BASE;
  std::vector<std::uint8_t> packetData(64 * 1024);
  // The encoder writes into packetData and returns the bytes used. The -1 stands for an earlier
  // failure, so one check of size covers both.
  const int size = ok ? avcodec_encode_subtitle(encoder, packetData.data(), static_cast<int>(packetData.size()), &subtitle) : -1;
  AVPacket* packet = av_packet_alloc();
  ok = ok && size > 0 && packet;
  if (ok) {
    // The packet only borrows this memory. It has no reference-counted buffer, so the muxer makes
    // its own copy and the vector stays the owner.
    packet->data = packetData.data();
    packet->size = size;
    // Times in the stream's milliseconds: from 1000, for 1000.
    packet->pts = packet->dts = 1000;
    packet->duration = 1000;
    packet->stream_index = 0;
    ok = av_interleaved_write_frame(out, packet) >= 0 && av_write_trailer(out) >= 0;
  }
  av_packet_free(&packet);
  // The file is closed before its context is freed, since the context holds the only pointer to
  // it.
  if (out && out->pb) avio_closep(&out->pb);
  avformat_free_context(out);
  avcodec_free_context(&encoder);
  return ok;
}

// Subtitle files made to sink the film beside them: each is drawn (cut,
// bounded, or with marks where its text could not be read) or passed over,
// with a note, and the film plays.
struct Hostile {
  // The stem shared by the film and the subtitle file, which is how the one is found beside the
  // other.
  const char* name;
  const char* extension;
  // A function, so that the larger files are built only when they are written and are not kept in
  // the table.
  QByteArray (*bytes)();
  bool drawn;
  const char* note;  // what --verbose says of it, if anything
};

// The same times as kSrt, so kInsideFrame falls inside this cue as well.
QByteArray srtCue(const QByteArray& text) { return "1\r\n00:00:01,000 --> 00:00:02,000\r\n" + text + "\r\n\r\n"; }

// Names the columns in the order in which kHugeStyle gives its values; change the two together.
const char* const kStyleFormat =
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n";
// Size 100000, both scales and the spacing 99999, outline and shadow 900. It is used in a film's
// file here and again in the SubtitleLimits test, which checks each bounded value.
const char* const kHugeStyle =
    "Style: Default,DejaVu Sans,100000,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,99999,99999,99999,0,1,"
    "900,900,2,10,10,10,1\n";

// Built once and read both by makeFiles(), which writes the files, and by the test that plays
// them, so a new row needs no other change.
const std::vector<Hostile>& hostile() {
  static const std::vector<Hostile> all{
      {"invalid", ".srt", [] { return srtCue("Hello \xc0\xaf\x80\x80\xff\xfe\xed\xa0\x80\xf4\x90\x80\x80 there"); }, true,
       nullptr},
      {"hugefont", ".ass",
       [] {
         // There is no styles section: the huge size, blur and border come from override tags
         // inside the cue's own text.
         return QByteArray("[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[Events]\n"
                           "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                           "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\fs100000\\blur500\\bord900}Hi\n");
       },
       true, nullptr},
      {"hugestyle", ".ass",
       [] {
         // Here the cue's text is plain and the huge values come from its style, so the bounds on
         // styles are tried apart from those on tags.
         return QByteArray("[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[V4+ Styles]\n") +
                kStyleFormat + kHugeStyle +
                "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,I\n";  // as wide as the picture, at most
       },
       true, nullptr},
      // FFmpeg's own UTF-16 reading ended the text at the lone surrogate.
      {"surrogate", ".srt",
       [] {
         // The "@" is only a place holder. In UTF-16LE it is 40 00, swapped here for 00 D8, the
         // high surrogate U+D800, which the space after it leaves without its other half. The
         // lengths are given because the bytes contain zeros.
         return QByteArray("\xFF\xFE", 2) + utf16(QString::fromUtf8(srtCue("Hello @ there"))).replace(QByteArray("@\0", 2), QByteArray("\x00\xD8", 2));
       },
       true, nullptr},
      // FFmpeg's reader stopped at the first REGION block, before any cue.
      {"regions", ".vtt",
       [] {
         // A thousand region blocks with sizes far out of range come before the one cue.
         QByteArray all = "WEBVTT\n\n";
         for (int i = 0; i < 1000; ++i)
           all += "REGION\nid:r" + QByteArray::number(i) +
                  "\nwidth:1000000%\nlines:99999999\nregionanchor:-500%,900%\nscroll:up\n\nNOTE many\n\n";
         // The cue names one of those regions and has settings far outside the picture, yet its
         // text still has to be drawn.
         return all + "STYLE\n::cue { font-size: 99999px }\n\n00:00:01.000 --> 00:00:02.000 region:r7 "
                      "line:-99999999 position:1000000% size:0% align:end vertical:lr\nHello there\n\n";
       },
       true, nullptr},
      {"overlapping", ".srt",
       [] {
         // Ten thousand cues over the same second, each with its own number in the text so that no
         // two are alike.
         QByteArray all;
         for (int i = 0; i < 10000; ++i)
           all += QByteArray::number(i + 1) + "\r\n00:00:01,000 --> 00:00:02,000\r\nHello " + QByteArray::number(i) +
                  "\r\n\r\n";
         return all;
       },
       true, "more than 32 cues at once"},
      {"longcue", ".srt", [] { return srtCue(QByteArray(4 << 20, 'W')); }, true, "was cut to 16 KB"},
      {"oversized", ".srt", [] { return srtCue("Hello there"); }, false, "larger than a subtitle file can be"},
  };
  return all;
}

// The films are made by makeFiles() and shared by the tests, so a test that adds a file beside one
// of them removes it again.
class Subtitles : public fixture::FfmpegSuite<Subtitles, layer::DeviceTest> {
 public:
  // Each step is guarded by ok, so the first failure skips the rest and is returned. The order
  // matters: cue.srt, coloured.ass, webvtt.vtt and dvd.mkv are inputs to later commands, and
  // utf8.avi is copied for the hostile files.
  static bool makeFiles() {
    // ASS colours are written as alpha, blue, green, red, so &H000000FF is opaque red, which
    // isRed() can tell from text drawn in the default white.
    const QString ass = QStringLiteral(
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
        "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
        "MarginR, MarginV, Encoding\n"
        "Style: Red,DejaVu Sans,28,&H000000FF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\n\n"
        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
        "Dialogue: 0,0:00:01.00,0:00:02.00,Red,,0,0,0,,Hello there\n");
    // Three seconds at 25 frames a second: 75 frames of plain black, on which any white or red
    // pixel is text.
    const QStringList picture{"-f", "lavfi", "-i", "color=c=black:s=320x240:r=25:d=3"};
    const QStringList tone{"-f", "lavfi", "-i", "sine=f=440:d=3"};
    const QStringList avi = picture + tone + QStringList{"-c:v", "mpeg4", "-c:a", "pcm_s16le"};
    bool ok = write(path("cue.srt"), kSrt);
    // One film for each subtitle file of the same stem written below, so every film has exactly
    // one file beside it.
    for (const char* name : {"utf8", "utf16", "cp1252", "coloured", "webvtt", "damaged", "mark", "lone"})
      ok = ok && fixture::ffmpeg(avi, path(name) + QStringLiteral(".avi"));
    // The same cue in several encodings, with "é" as C3 A9 after a UTF-8 mark, as the single byte
    // E9, or in UTF-16 after FF FE. The files mark and lone differ only in how the unreadable
    // character is stored.
    ok = ok && write(path("utf8.srt"), "\xEF\xBB\xBF" + QByteArray(kSrt).replace("Hello", "H\xC3\xA9llo")) &&
         write(path("cp1252.srt"), QByteArray(kSrt).replace("Hello", "H\xE9llo")) &&
         write(path("coloured.ass"), ass.toUtf8()) &&
         write(path("utf16.srt"), QByteArray("\xFF\xFE", 2) + utf16(QString::fromUtf8(kSrt).replace("Hello", "Héllo"))) &&
         write(path("webvtt.vtt"), "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello there\n\n") &&
         write(path("damaged.srt"), QByteArray(4096, '\x07').append("\x00\xff\x13", 3)) &&
         write(path("mark.srt"), QByteArray(kSrt).replace("Hello", "H\xEF\xBF\xBDllo")) &&
         write(path("lone.srt"), QByteArray("\xFF\xFE", 2) + utf16(QString::fromUtf8(kSrt).replace("Hello", "H@llo"))
                                                            .replace(QByteArray("@\0", 2), QByteArray("\x00\xD8", 2)));
    // QFile::copy does not overwrite, so a name that is already taken by another film would fail
    // the setup.
    for (const Hostile& h : hostile())
      ok = ok && QFile::copy(path("utf8.avi"), path(h.name) + QStringLiteral(".avi")) &&
           write(path(h.name) + QLatin1String(h.extension), h.bytes());
    // Past any subtitle file's size, sparse: its size alone passes it over.
    ok = ok && QFile(path("oversized.srt")).resize(17 << 20);
    // Two audio tracks, the second flagged as the default; two subtitle tracks.
    const QStringList inside = picture + QStringList{"-i", path("cue.srt")};
    // The same cue carried inside the film, as SubRip in Matroska and as mov_text in MP4, with no
    // subtitle file of the film's stem beside it.
    ok = ok && fixture::ffmpeg(inside + QStringList{"-c:v", "mpeg4", "-c:s", "srt"}, path("subrip.mkv"), {path("cue.srt")}) &&
         fixture::ffmpeg(inside + QStringList{"-c:v", "mpeg4", "-c:s", "mov_text"}, path("movtext.mp4"), {path("cue.srt")});
    ok = ok &&
         fixture::ffmpeg(picture + QStringList{"-i", path("coloured.ass"), "-c:v", "mpeg4", "-c:s", "ass"},
                         path("styled.mkv"), {path("coloured.ass")}) &&
         fixture::ffmpeg(picture + QStringList{"-i", path("webvtt.vtt"), "-c:v", "libvpx", "-deadline", "realtime",
                                               "-c:s", "webvtt"},
                         path("webvtt.webm"), {path("webvtt.vtt")});
    // The bitmap track is made first on its own, then copied without encoding next to a black
    // picture.
    ok = ok && writeDvdSubtitles(path("dvd.mkv")) &&
         fixture::ffmpeg(picture + QStringList{"-i", path("dvd.mkv"), "-map", "0", "-map", "1", "-c:v", "mpeg4", "-c:s",
                                               "copy"},
                         path("pictures.mkv"), {path("dvd.mkv")});
    // The same file is mapped twice to give streams 1 and 2, after the picture as stream 0. The
    // default flag is cleared on the first and set on the second, so a choice of the default can
    // be told from a choice of the first.
    ok = ok && fixture::ffmpeg(inside + QStringList{"-i", path("cue.srt"), "-map", "0", "-map", "1", "-map", "2",
                                                     "-c:v", "mpeg4", "-c:s", "srt", "-disposition:s:0", "0",
                                                     "-disposition:s:1", "default"},
                               path("tracks.mkv"), {path("cue.srt")});
    // A style naming a font only the film carries; the same without it; the face itself.
    ok = ok && writeRenamedMono(path("own.ttf")) && write(path("own.ass"), styledScript("Qzxkwj Sans Mono").toUtf8()) &&
         write(path("mono.ass"), styledScript("DejaVu Sans Mono").toUtf8());
    // Films fontless and attached share one script naming the renamed family, and only attached
    // carries the font. Film mono asks for the same face by its real name and serves as the
    // picture to compare with.
    for (const char* name : {"fontless", "attached", "mono"}) {
      const QString script = path(std::string_view(name) == "mono" ? "mono.ass" : "own.ass");
      QStringList args = picture + QStringList{"-i", script, "-c:v", "mpeg4", "-c:s", "ass"};
      // The Matroska muxer refuses an attachment without a MIME type, so it is given with the
      // font.
      if (std::string_view(name) == "attached")
        args += {"-attach", path("own.ttf"), "-metadata:s:t:0", "mimetype=application/x-truetype-font"};
      ok = ok && fixture::ffmpeg(args, path(name) + QStringLiteral(".mkv"), {script, path("own.ttf")});
    }
    // Sound tracks told apart by their level: +0.25 then -0.25, the second at
    // another rate and channel count.
    ok = ok && fixture::ffmpeg(picture + QStringList{"-f", "lavfi", "-i", "aevalsrc=0.25:s=48000:d=3", "-f", "lavfi",
                                                      "-i", "aevalsrc=-0.25|-0.25:s=44100:d=3", "-map", "0", "-map", "1",
                                                      "-map", "2", "-c:v", "mpeg4", "-c:a", "pcm_s16le"},
                               path("sounds.mkv"));
    return ok;
  }

 protected:
  // Runs even when a test has returned early at a failed assertion, so the tap set by the sound
  // test never stays for the next one.
  void TearDown() override {
    setNullAudioTap(nullptr);
    layer::DeviceTest::TearDown();
  }
};

// Each film is sought, not played, to one frame inside the cue and one outside it, so what is
// compared is a still picture.
TEST_F(Subtitles, CuesShowInTheirTimeAndNowhereElse) {
  struct Case {
    const char* file;
    const char* type;
    bool (*colour)(QRgb);
    bool accented;  // "Héllo there": drawn exactly as the UTF-8 file draws it, whatever its character set
  };
  const Case cases[] = {
      {"utf8.avi", "avivideo", isWhite, true},     {"utf16.avi", "avivideo", isWhite, true},
      {"cp1252.avi", "avivideo", isWhite, true},   {"coloured.avi", "avivideo", isRed, false},
      {"webvtt.avi", "avivideo", isWhite, false},  {"subrip.mkv", "mpegvideo", isWhite, false},
      {"movtext.mp4", "mpegvideo", isWhite, false}, {"styled.mkv", "mpegvideo", isRed, false},
      {"webvtt.webm", "mpegvideo", isWhite, false}, {"pictures.mkv", "mpegvideo", isWhite, false},
  };
  // Filled by the first accented film, utf8.avi, so that row must stay ahead of the other accented
  // ones.
  QImage accented;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const DeviceId id = openAs(path(c.file), c.type);
    ASSERT_EQ(window(id, nullptr), MCIERR_NONE);
    QWidget* own = ownWindow(QString::fromLatin1(c.file));
    ASSERT_NE(own, nullptr);
    // Positions are in frames for avivideo and in milliseconds for mpegvideo: frame 37 becomes 37
    // * 40 = 1480.
    const bool inMs = std::string_view(c.type) == "mpegvideo";
    ASSERT_EQ(seek(id, inMs ? kInsideFrame * 40 : kInsideFrame), MCIERR_NONE);
    // Polled, since the text may come up some time after the seek has returned. The limit of 20
    // pixels asks for real glyphs, not a few stray points.
    EXPECT_TRUE(QTest::qWaitFor([&] { return textPixels(own, c.colour) > 20; }, 5000));
    if (c.accented) {
      const QImage shown = own->grab().toImage();
      if (accented.isNull()) accented = shown;
      EXPECT_EQ(shown, accented) << "the same text, drawn the same";
    }
    // The text must go away again, down to the last pixel, when the position leaves the cue.
    ASSERT_EQ(seek(id, inMs ? kOutsideFrame * 40 : kOutsideFrame), MCIERR_NONE);
    EXPECT_TRUE(QTest::qWaitFor([&] { return textPixels(own, c.colour) == 0; }, 5000));
    close(id);
  }
}

TEST_F(Subtitles, HostileFilesAreDrawnBoundedOrPassedOverAndTheFilmPlays) {
  // Set before any film is opened, so that the notes checked at the end are written to the
  // captured stderr.
  qputenv("MMPLAY_VERBOSE", "1");
  StderrCapture capture;
  for (const Hostile& h : hostile()) {
    SCOPED_TRACE(h.name);
    const QString film = path(h.name) + QStringLiteral(".avi");
    const DeviceId id = openAs(film, "avivideo");
    ASSERT_EQ(window(id, nullptr), MCIERR_NONE);
    QWidget* own = ownWindow(QFileInfo(film).fileName());
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(seek(id, kInsideFrame), MCIERR_NONE);
    if (h.drawn) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return textPixels(own, isWhite) > 20; }, 5000));
    } else {
      // The absence of text cannot be waited for, so some time is given for it to appear wrongly
      // before the count.
      QTest::qWait(100);
      EXPECT_EQ(textPixels(own, isWhite), 0);
    }
    // Frame 60 of 75 leaves 15 frames, about 0.6 s, so reaching the end is tried for every film
    // without playing all of it.
    ASSERT_EQ(seek(id, 60), MCIERR_NONE);
    EXPECT_EQ(playToEnd(id), Notice::Successful);
    close(id);
  }
  // One capture covers all the films, so the notes are looked for only after the last is closed.
  const QByteArray said = capture.take();
  qunsetenv("MMPLAY_VERBOSE");
  for (const Hostile& h : hostile()) {
    if (h.note) {
      EXPECT_TRUE(said.contains(h.note)) << h.name << ": " << said.toStdString();
    }
  }
}

// A lone surrogate in a UTF-16 file is drawn as the replacement mark, and the
// rest of its text after it (FFmpeg's own reading ended the text there).
TEST_F(Subtitles, ALoneSurrogateIsDrawnAsAMarkWithTheRestOfItsCue) {
  // The film with the mark written out comes first, then the one with the lone surrogate; their
  // pictures must match pixel for pixel.
  std::vector<QImage> shown;
  for (const char* film : {"mark.avi", "lone.avi"}) {
    SCOPED_TRACE(film);
    const DeviceId id = openAs(path(film), "avivideo");
    ASSERT_EQ(window(id, nullptr), MCIERR_NONE);
    QWidget* own = ownWindow(QString::fromLatin1(film));
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(seek(id, kInsideFrame), MCIERR_NONE);
    EXPECT_TRUE(QTest::qWaitFor([&] { return textPixels(own, isWhite) > 20; }, 5000));
    shown.push_back(own->grab().toImage());
    close(id);
  }
  EXPECT_EQ(shown.front(), shown.back()) << "the same text as a UTF-8 file with U+FFFD in its place";
}

// Invalid bytes become U+FFFD in every character set's reading, and a cue is cut
// at a character's edge.
TEST(TextEncoding, WhatCannotBeReadBecomesAReplacementMark) {
  const std::string mark = "\xEF\xBF\xBD";
  // C0 can never start a character and AF cannot stand alone, so each becomes a mark of its own.
  // The literal is split so that "b" is not read as another hex digit.
  EXPECT_EQ(readableText("a\xc0\xaf" "b", {}), "a" + mark + mark + "b");
  // These three bytes would spell the surrogate U+D800, which UTF-8 forbids, so none of them is
  // kept.
  EXPECT_EQ(readableText("\xed\xa0\x80", {}), mark + mark + mark);
  EXPECT_EQ(readableText("H\xe9" "llo", "CP1252"), "H\xC3\xA9" "llo");
  // CP1252 assigns no character to 90.
  EXPECT_EQ(readableText("a\x90" "b", "CP1252"), "a" + mark + "b");
  std::string text = "ab\xC3\xA9";
  // The text is four bytes long and "é" takes the last two. A limit of 3 falls inside it, so the
  // whole character goes and two bytes are left.
  EXPECT_TRUE(cutText(text, 3));
  EXPECT_EQ(text, "ab");
  // UTF-16 by its mark, either order; a pair stays one character, a lone half is a mark.
  using namespace std::string_literals;
  // In units: H, lone D800, i, the pair D83D DE00, which is U+1F600, and lone DC00. The s suffix
  // keeps the zero bytes, at which a plain literal would end.
  EXPECT_EQ(fileText("\xFF\xFEH\0\x00\xD8i\0\x3D\xD8\x00\xDE\x00\xDC"s, "UTF-8", 64),
            "H" + mark + "i\xF0\x9F\x98\x80" + mark);
  // Big-endian after FE FF, with a high surrogate as the very last unit and nothing left to pair
  // it with.
  EXPECT_EQ(fileText("\xFE\xFF\0H\xD8\x00"s, "UTF-8", 64), "H" + mark);
  // With no mark and bytes that are not valid UTF-8, the text is read in a legacy character set,
  // although the locale says UTF-8.
  EXPECT_EQ(fileText("Caf\xE9", "UTF-8", 64), "Caf\xC3\xA9");
}

// What FFmpeg's WebVTT reader would stop at is left out, whatever the lines end with.
TEST(WebvttBlocks, OnlyTheHeaderAndTheCuesAreKept) {
  // The cases end their lines with CRLF, LF and CR alone. The header block stays whole, with its
  // mark, title or timestamp map, and so does a cue's identifier; REGION, STYLE, NOTE and a block
  // without a timing line go.
  const std::pair<const char*, const char*> cases[] = {
      {"WEBVTT\r\n\r\nREGION\r\nid:a\r\n\r\n1\r\n00:01.000 --> 00:02.000\r\nHi\r\n",
       "WEBVTT\r\n\r\n1\r\n00:01.000 --> 00:02.000\r\nHi\r\n"},
      {"\xEF\xBB\xBFWEBVTT - a title\n\nSTYLE\n::cue {}\n\nNOTE x\n\ngarbage\nmore\n\n00:01.000 --> 00:02.000 line:0\nHi\n",
       "\xEF\xBB\xBFWEBVTT - a title\n\n00:01.000 --> 00:02.000 line:0\nHi\n"},
      {"WEBVTT\rX-TIMESTAMP-MAP=MPEGTS:0\r\rREGION\rid:a\r\r00:01.000 --> 00:02.000\rHi", "WEBVTT\rX-TIMESTAMP-MAP=MPEGTS:0\r\r00:01.000 --> 00:02.000\rHi"},
  };
  for (const auto& [text, kept] : cases) {
    EXPECT_TRUE(isWebvtt(text));
    EXPECT_EQ(webvttCues(text), kept) << text;
  }
  // The signature counts only at the very start of the text, not on a later line.
  EXPECT_FALSE(isWebvtt("1\n00:00:01,000 --> 00:00:02,000\nWEBVTT\n"));
}

TEST(SubtitleLimits, OverrideTagsAreBoundedAndTheRestKept) {
  // With a script 240 high: a font size is cut to 240, blur, edge blur and shadow to 20, a
  // negative border raised to 0 and a scale cut to 400. Tags with no number, and the same letters
  // outside braces, stay as they are.
  const std::pair<const char*, const char*> cases[] = {
      {"{\\fs100000}Hi", "{\\fs240}Hi"},
      {"{\\blur500\\be99\\bord-3\\shad1e308}x", "{\\blur20\\be20\\bord0\\shad20}x"},
      {"{\\fscx9999\\b1\\fs20}\\fs100000 as text", "{\\fscx400\\b1\\fs20}\\fs100000 as text"},
      {"{\\fs}{\\fn Sans}", "{\\fs}{\\fn Sans}"},
  };
  for (const auto& [line, bounded] : cases) EXPECT_EQ(boundedOverrides(line, 240), bounded) << line;

  SubtitleTrack track;
  // The resolution stands ahead of the styles, and the bounds checked below follow from its height
  // of 240.
  track.setHeader(std::string("[Script Info]\nPlayResY: 240\n\n[V4+ Styles]\n") + kStyleFormat + kHugeStyle, false);
  track.withTrack([](ASS_Track* t) {
    ASSERT_EQ(t->n_styles, 2);  // libass's own default first
    const ASS_Style& style = t->styles[1];
    EXPECT_EQ(style.FontSize, 240);
    // libass keeps scales as fractions, so this is 400%, cut from 99999%.
    EXPECT_EQ(style.ScaleX, 4);
    EXPECT_EQ(style.ScaleY, 1) << "a glyph at most the script's height";
    // The widened text multiplies the spacing too: 15 * 4 = 60, which is 240 / 4.
    EXPECT_EQ(style.Spacing, 15) << "the line's spacing, scaled, within a quarter of the script's height";
    EXPECT_EQ(style.Outline, 20);
    EXPECT_EQ(style.Shadow, 20);
  });
}

// Each change of the choice comes up as a change notice; a step that changes nothing raises none.
TEST_F(Subtitles, TrackStepsHideAndShowTheText) {
  // Shared with the device, which reports to it; the test reads from it what was raised.
  const auto changes = std::make_shared<layer::Changes>();
  const DeviceId id = openWatched(path("utf8.avi"), "avivideo", changes);
  ASSERT_EQ(window(id, nullptr), MCIERR_NONE);
  QWidget* own = ownWindow(QStringLiteral("utf8.avi"));
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(seek(id, kInsideFrame), MCIERR_NONE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return textPixels(own, isWhite) > 20; }, 5000));
  struct Step {
    TrackStep step;
    bool shown;
  };
  // Hidden at once, though the picture stands still; the only track, then none.
  for (const Step& step : {Step{TrackStep::ToggleSubtitles, false}, Step{TrackStep::ToggleSubtitles, true},
                           Step{TrackStep::NextSubtitles, false}, Step{TrackStep::NextSubtitles, true}}) {
    // The pixels are counted straight after the call, with no wait, so the window must already
    // paint the new choice.
    ASSERT_EQ(chooseTrack(id, step.step), MCIERR_NONE);
    EXPECT_EQ(textPixels(own, isWhite) > 20, step.shown) << static_cast<int>(step.step);
  }
  // Delivered in the order raised, one for each step that changed the choice.
  EXPECT_TRUE(QTest::qWaitFor([&] { return changes->count(Change::Tracks) == 4; }, 5000));
  // Exactly four notices and nothing else: opening, showing the window and seeking must not raise
  // any.
  EXPECT_EQ(changes->seen, std::vector<Change>(4, Change::Tracks));
  EXPECT_FALSE(changes->offThread);
  close(id);
}

// Plain text (SubRip, WebVTT, mov_text) in lines as tall as the peers draw
// them by default, 68 to 71 rows of ink at 1080p; a file's own styles stay its own.
TEST_F(Subtitles, PlainTextIsDrawnAtTheUsualSize) {
  // Draws the film's subtitles at 1500 ms, the middle of the cue, with no device or window, and
  // counts the rows in which some pixel is at least half opaque.
  const auto inkRows = [&](const char* file, int height) {
    MediaFile media;
    std::unique_ptr<FfmpegInput> input;
    EXPECT_EQ(MediaFile::open(path(file).toStdString(), media), MCIERR_NONE);
    EXPECT_EQ(FfmpegInput::open(std::move(media), FfmpegInput::Kind::Media, input), MCIERR_NONE);
    FilmTracks tracks(*input);
    QImage text;  // the streams' cues come in from a loader
    // The image is assigned inside the condition, so the last one polled is the one measured
    // below.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !(text = tracks.subtitlesAt(1500, QSize(height * 16 / 9, height))).isNull(); }, 5000));
    int rows = 0;
    for (int y = 0; y < text.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(text.constScanLine(y));
      rows += std::any_of(row, row + text.width(), [](QRgb p) { return qAlpha(p) >= 128; }) ? 1 : 0;
    }
    return rows;
  };
  for (const char* file : {"subrip.mkv", "movtext.mp4", "webvtt.webm"})
    for (int height : {720, 1080}) {
      SCOPED_TRACE(std::string(file) + " at " + std::to_string(height));
      // 69.5 is the middle of 68 and 71, scaled to the height: about 46.3 rows at 720. The
      // tolerance of a tenth allows 62.6 to 76.4 rows at 1080.
      const double peers = 69.5 * height / 1080;
      EXPECT_NEAR(inkRows(file, height), peers, peers * 0.1);
    }
  // 28 of its 240 rows: about 92 rows of ink at 1080p, as before.
  EXPECT_NEAR(inkRows("styled.mkv", 1080), 92, 3) << "the file's own size";
}

// A style naming a font the film carries is drawn in that face, not in the
// fallback the system gives for a name it lacks, even when that name was drawn
// before; and the film keeps its face while other films' fonts fill the
// renderer past its bound, which is kept.
TEST_F(Subtitles, AFilmsOwnFontsDrawItsText) {
  // The input is a local and is gone when this returns, so the tracks handed back go on without
  // it.
  const auto open = [&](const char* file) {
    MediaFile media;
    std::unique_ptr<FfmpegInput> input;
    EXPECT_EQ(MediaFile::open(path(file).toStdString(), media), MCIERR_NONE);
    EXPECT_EQ(FfmpegInput::open(std::move(media), FfmpegInput::Kind::Media, input), MCIERR_NONE);
    return std::make_unique<FilmTracks>(*input);
  };
  const auto drawn = [&](const FilmTracks& tracks) {
    QImage text;  // the streams' cues come in from a loader
    EXPECT_TRUE(QTest::qWaitFor([&] { return !(text = tracks.subtitlesAt(1500, QSize(640, 480))).isNull(); }, 5000));
    return text;
  };
  // Equality of QImage does not take in the offset, so it is compared separately; the same glyphs
  // in another place are not the same drawing.
  const auto same = [](const QImage& a, const QImage& b) { return a.offset() == b.offset() && a == b; };
  // Drawn before attached.mkv is opened, so the renderer has already looked for the missing family
  // when the film's font arrives. The tracks are temporary and gone after the line.
  const QImage fallback = drawn(*open("fontless.mkv"));
  const QImage mono = drawn(*open("mono.mkv"));
  ASSERT_FALSE(fallback.isNull());
  // If the fallback were the same face, the comparison with the attached font below would pass
  // without proving anything.
  ASSERT_FALSE(same(fallback, mono)) << "the fallback is another face";

  // Kept in a variable, unlike the two before, so that the film is still open while the renderer
  // is filled.
  const std::unique_ptr<FilmTracks> attached = open("attached.mkv");
  EXPECT_TRUE(same(drawn(*attached), mono)) << "drawn in the attached face";

  for (int film = 0; film < 5; ++film) {
    // Each is one byte under kMaxKeptBytes and filled with its own letter, a to e, so no two have
    // the same content.
    const std::vector<AttachedFont> large{
        {"large.ttf", std::make_shared<const std::string>(static_cast<std::size_t>(kMaxKeptBytes) - 1, 'a' + film)}};
    SubtitleRenderer::shared().holdFonts(large);
    // Checked after every addition, so the bound may not be passed even for a while.
    EXPECT_LE(SubtitleRenderer::shared().fontBytes(), SubtitleFonts::kMaxGivenBytes);
  }
  EXPECT_TRUE(same(drawn(*attached), mono)) << "kept by the film still open";
}

// The locale is the second input: a UTF-8 one says nothing of such bytes, so they are judged by
// themselves, while KOI8-R is taken at its word for the same "Caf\xE9" that an ASCII locale leaves
// to be read as CP1252.
TEST_F(Subtitles, LegacyCharacterSetsAreToldFromTheBytes) {
  struct Case {
    const char* bytes;
    const char* locale;
    const char* expected;
  };
  const Case cases[] = {
      {"plain ASCII", "UTF-8", ""},
      {"H\xC3\xA9llo", "UTF-8", ""},
      {"\xEF\xBB\xBFH\xC3\xA9llo", "UTF-8", ""},
      {"\xFF\xFEH\0i\0", "UTF-8", ""},
      {"Caf\xE9 d\xE9j\xE0 vu", "UTF-8", "CP1252"},
      {"\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0", "UTF-8", "CP1251"},
      {"Pa\xB3\xB9 \xBF" "e to", "UTF-8", "ISO-8859-2"},
      {"Caf\xE9", "KOI8-R", "KOI8-R"},
      {"Caf\xE9", "ANSI_X3.4-1968", "CP1252"},
  };
  for (const Case& c : cases) EXPECT_EQ(legacyEncoding(c.bytes, c.locale), c.expected) << c.bytes;
}

TEST_F(Subtitles, FilesOfTheFilmsNameBesideItAreFound) {
  // Only the names matter here, so all hold the same cue. The last three must not be found:
  // another stem, two parts between stem and extension, and an extension that is not a subtitle's.
  for (const char* name : {"tracks.srt", "tracks.en.ass", "tracks.pt-BR.vtt", "tracks2.srt", "tracks.a.b.srt",
                           "tracks.txt"})
    ASSERT_TRUE(write(path(name), kSrt));
  // The order is checked too: the file with the bare stem first, then those with a language.
  std::vector<std::string> expected{path("tracks.srt").toStdString(), path("tracks.en.ass").toStdString(),
                                    path("tracks.pt-BR.vtt").toStdString()};
  // Just a name to search beside; no film called tracks.avi is made.
  EXPECT_EQ(subtitleFilesBeside(path("tracks.avi").toStdString()), expected);
  // Left in place, these would count as further tracks of tracks.mkv in the tests that follow.
  for (const char* name : {"tracks.srt", "tracks.en.ass", "tracks.pt-BR.vtt", "tracks2.srt", "tracks.a.b.srt",
                           "tracks.txt"})
    QFile::remove(path(name));
}

TEST_F(Subtitles, TracksStartAtTheDefaultCycleAndAreRememberedForTheFile) {
  ASSERT_TRUE(write(path("tracks.srt"), kSrt));
  // Opens the film afresh on each call, as another viewing would, so whatever carries over was
  // remembered outside the object.
  const auto tracksOf = [&] {
    MediaFile file;
    std::unique_ptr<FfmpegInput> input;
    EXPECT_EQ(MediaFile::open(path("tracks.mkv").toStdString(), file), MCIERR_NONE);
    EXPECT_EQ(FfmpegInput::open(std::move(file), FfmpegInput::Kind::Media, input), MCIERR_NONE);
    return std::make_unique<FilmTracks>(*input);
  };
  auto tracks = tracksOf();
  // The file beside the film and the two streams inside it.
  ASSERT_EQ(tracks->subtitleTracks(), 3);
  EXPECT_EQ(tracks->chosenSubtitles(), "stream 2") << "the default-flagged track first";
  // After the last, none; then from the first.
  const std::string order[] = {"", path("tracks.srt").toStdString(), "stream 1", "stream 2", "",
                               path("tracks.srt").toStdString()};
  for (const std::string& next : order) {
    tracks->choose(TrackStep::NextSubtitles);
    EXPECT_EQ(tracks->subtitlesShown() ? tracks->chosenSubtitles() : "", next);
  }
  // Hides the text but keeps the file as the choice, so both parts can be checked after opening
  // again.
  tracks->choose(TrackStep::ToggleSubtitles);
  // The new tracks are built before the old ones are destroyed, so the choice has to be remembered
  // when it is made, not when the film is closed.
  tracks = tracksOf();
  EXPECT_EQ(tracks->chosenSubtitles(), path("tracks.srt").toStdString()) << "the choice holds when opened again";
  EXPECT_FALSE(tracks->subtitlesShown());
  // Shows the text again, so that the remembered state is not left hidden.
  tracks->choose(TrackStep::ToggleSubtitles);
  QFile::remove(path("tracks.srt"));
}

TEST_F(Subtitles, ADamagedFileIsPassedOverOnceAndTheFilmPlays) {
  qputenv("MMPLAY_VERBOSE", "1");
  StderrCapture capture;
  // Opened twice in one process: the film has to play both times, but the note may come only the
  // first.
  for (int i = 0; i < 2; ++i) {
    const DeviceId id = openAs(path("damaged.avi"), "avivideo");
    ASSERT_EQ(window(id, nullptr), MCIERR_NONE);
    std::optional<Notice> notice;
    ASSERT_EQ(play(id, &notice), MCIERR_NONE);
    // The film lasts 3 s; the wait is longer to allow for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice.has_value(); }, 10000));
    EXPECT_EQ(notice, Notice::Successful);
    close(id);
  }
  const QByteArray said = capture.take();
  qunsetenv("MMPLAY_VERBOSE");
  EXPECT_EQ(said.count("damaged.srt"), 1) << said.toStdString();
}

TEST_F(Subtitles, TheSoundTrackSwitchesInStepWithoutAGap) {
  // Written from the audio output's tap and read by the test, hence the mutex.
  struct Heard {
    std::mutex mutex;
    std::vector<int> runs;  // the sign of each run of samples: +1, -1 or 0 for silence
    // run is the length of the current stretch of silence, in frames; it starts over at each
    // change of sign.
    int run = 0, longestSilence = 0;
  } heard;
  // Set before the film is opened, so that the first samples are heard too.
  setNullAudioTap([&](const float* samples, int frames, const AudioFormat& format) {
    std::lock_guard lock(heard.mutex);
    for (int i = 0; i < frames; ++i) {
      // Only the first channel of each interleaved frame is read. That is enough, as the second
      // track has the same level in both.
      const float s = samples[i * format.channels];
      // The tracks lie at +0.25 and -0.25, so a limit of 0.1 tells them apart and leaves only what
      // is near zero as silence.
      const int sign = s > 0.1f ? 1 : s < -0.1f ? -1 : 0;
      if (heard.runs.empty() || heard.runs.back() != sign) {
        heard.runs.push_back(sign);
        heard.run = 0;
      }
      if (sign == 0) heard.longestSilence = std::max(heard.longestSilence, ++heard.run);
    }
  });
  const DeviceId id = openAs(path("sounds.mkv"), "mpegvideo");
  ASSERT_EQ(window(id, nullptr), MCIERR_NONE);
  QWidget* own = ownWindow(QStringLiteral("sounds.mkv"));
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(play(id), MCIERR_NONE);
  // Copies the list under the lock, so that the caller can compare it while sound goes on
  // arriving.
  const auto runs = [&] {
    std::lock_guard lock(heard.mutex);
    return heard.runs;
  };
  // Exactly one run: the first track is playing and nothing, not even silence, came before it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs() == std::vector<int>{1}; }, 5000));
  ASSERT_EQ(chooseTrack(id, TrackStep::NextSound), MCIERR_NONE);
  EXPECT_TRUE(QTest::qWaitFor([&] { return runs().back() == -1; }, 5000));
  close(id);
  // The tracks' timestamps are whole milliseconds: the second may start a
  // fraction of one off. No gap a listener would hear.
  std::vector<int> said = runs();
  // Silence is dropped here and judged by its length below. A return to the first track would
  // still show, as 1, 1, -1.
  std::erase(said, 0);
  EXPECT_EQ(said, (std::vector<int>{1, -1})) << "from the first track straight to the second";
  // 480 frames, which is 10 ms at 48 kHz.
  EXPECT_LT(heard.longestSilence, 48000 / 100);
}

}  // namespace
