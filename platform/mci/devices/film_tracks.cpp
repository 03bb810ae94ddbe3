/*
 * Collects a film's sound and subtitle tracks when constructed, settles the first choice, and
 * later switches among them. The constructor reopens the film into a spare handle, from which the
 * embedded subtitles and each new sound track get inputs of their own. The time line, the sound
 * and the output arrive afterwards through setPicture(), switchable() and attachOutput(). A step
 * that changes a track ends in changed(), which remembers the choice, refreshes the overlay and
 * tells the listener.
 */
#include "devices/film_tracks.h"

#include <QMetaObject>
#include <chrono>
#include <filesystem>

#include "audio/ffmpeg_audio_source.h"
#include "audio/switchable_source.h"
#include "input/attached_fonts.h"
#include "input/subtitle_files.h"
#include "log/verbose_note.h"
#include "video/bitmap_subtitles.h"
#include "video/subtitle_reader.h"
#include "video/subtitle_renderer.h"
#include "video/subtitle_track.h"
#include "video/video_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace mci {
namespace {

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string streamKey(int index) { return "stream " + std::to_string(index); }

constexpr std::chrono::milliseconds kMessageTime{1500};

// What a viewer knows a stream by: its title, else its language.
std::string trackLabel(const AVFormatContext* format, int stream) {
  const AVDictionary* tags = format->streams[stream]->metadata;
  // An empty tag counts as missing, so a blank title falls through to the language.
  for (const char* key : {"title", "language"})
    if (const AVDictionaryEntry* entry = av_dict_get(tags, key, nullptr, 0); entry && *entry->value) return entry->value;
  return {};
}

// `at` counts from 0: at 1 of 3 with label "eng" gives "Subtitles 2/3: eng".
std::string numbered(const char* what, std::size_t at, std::size_t of, const std::string& label) {
  std::string line = std::string(what) + " " + std::to_string(at + 1) + "/" + std::to_string(of);
  return label.empty() ? line : line + ": " + label;
}

bool isDefault(const AVFormatContext* format, int index) {
  return (format->streams[index]->disposition & AV_DISPOSITION_DEFAULT) != 0;
}

}  // namespace

FilmTracks::FilmTracks(const FfmpegInput& input)
    : kind_(input.kind()), choice_(recallTracks(input.file()).value_or(TrackChoice{})) {
  // Comes before findSubtitles(), which already reopens this handle for the embedded tracks.
  input.file().reopen(spare_);
  findSubtitles(input);
  chooseSubtitles(input);
  chooseSound(input);
}

// Defined here because the header only declares the types that its unique_ptr members destroy.
FilmTracks::~FilmTracks() = default;

void FilmTracks::findSubtitles(const FfmpegInput& input) {
  for (const std::string& path : subtitleFilesBeside(input.file().path())) {
    MediaFile file;
    auto track = std::make_shared<SubtitleTrack>();
    ErrorCode err = MediaFile::open(path, file);
    if (!err) err = readSubtitleFile(std::move(file), *track);
    if (err == MCIERR_TOO_LARGE) {
      noteOnce(fileName(path) + ": larger than a subtitle file can be; passed over unread");
      continue;
    }
    if (err) {
      noteOnce(fileName(path) + ": no subtitles could be read from it; passed over");
      continue;
    }
    // Files go in ahead of the film's own streams, so index 0, the last resort of
    // chooseSubtitles(), is a file whenever one could be read.
    subtitles_.push_back({path, std::move(track), nullptr, -1, fileName(path)});
  }
  const std::vector<int> streams = subtitleStreams(input.context());
  QSize picture;
  if (const int video = av_find_best_stream(input.context(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0); video >= 0)
    picture = QSize(input.context()->streams[video]->codecpar->width, input.context()->streams[video]->codecpar->height);
  MediaFile handle;
  std::unique_ptr<FfmpegInput> own;
  // An ErrorCode is true on failure, so each step runs only if the one before succeeded; otherwise
  // embedded_ stays null and the files found above still serve.
  if (!streams.empty() && !spare_.reopen(handle) && !FfmpegInput::open(std::move(handle), kind_, own)) {
    const auto added = [ui = uiThread_.get(), this] {
      // Queued on the QObject: destroying it drops calls still waiting, so none reaches a
      // destroyed FilmTracks. output_ is tested when the call runs, as cues may come in before
      // attachOutput().
      QMetaObject::invokeMethod(ui, [this] { if (output_) output_->refreshOverlay(); }, Qt::QueuedConnection);
    };
    embedded_ = std::make_unique<EmbeddedSubtitles>(std::move(own), streams, picture, added);
    for (const auto& [index, track] : embedded_->tracks())
      subtitles_.push_back({streamKey(index), track.text, track.pictures, index, trackLabel(input.context(), index)});
  }
  // Fonts are looked up now, so that the first cue is not late; the film's
  // own serve the files beside it too.
  if (!subtitles_.empty()) fonts_ = SubtitleRenderer::shared().holdFonts(attachedFonts(input.context()));
}

void FilmTracks::chooseSubtitles(const FfmpegInput& input) {
  if (subtitles_.empty()) return;
  // Stands unless one of the loops below returns with a better match. From here on, a non-empty
  // list means chosen_ is a valid index, which said() relies on.
  chosen_ = 0;
  for (std::size_t i = 0; i < subtitles_.size(); ++i)
    if (subtitles_[i].key == choice_.subtitles) {
      chosen_ = static_cast<int>(i);
      return;
    }
  // Only the film's own streams carry the flag; the test for -1 also keeps files out of the stream
  // array.
  for (std::size_t i = 0; i < subtitles_.size(); ++i)
    if (subtitles_[i].stream >= 0 && isDefault(input.context(), subtitles_[i].stream)) {
      chosen_ = static_cast<int>(i);
      return;
    }
}

void FilmTracks::chooseSound(const FfmpegInput& input) {
  const AVFormatContext* format = input.context();
  int preferred = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    // A track without a decoder is never listed, so nextSound() does not step onto it.
    if (par->codec_type != AVMEDIA_TYPE_AUDIO || !avcodec_find_decoder(par->codec_id)) continue;
    sounds_.push_back(static_cast<int>(i));
    soundLabels_.push_back(trackLabel(format, static_cast<int>(i)));
    if (preferred < 0 && isDefault(format, static_cast<int>(i))) preferred = static_cast<int>(i);
  }
  for (int stream : sounds_)
    if (stream == choice_.soundStream) return;
  // With streams 1 and 2 listed, 2 flagged and 5 remembered, this picks 2; with no flag, 1; with
  // an empty list, -1.
  choice_.soundStream = preferred >= 0 ? preferred : sounds_.empty() ? -1 : sounds_.front();
}

int FilmTracks::soundStream() const { return choice_.soundStream; }

std::unique_ptr<PcmSource> FilmTracks::switchable(std::unique_ptr<PcmSource> sound) {
  auto switchable = std::make_unique<SwitchableSource>(std::move(sound));
  // Borrowed: the caller owns the source, and sound_ is valid only as long as that lives.
  sound_ = switchable.get();
  return switchable;
}

void FilmTracks::setPicture(std::int64_t startPts, AVRational timeBase, AVRational frameRate) {
  startPts_ = startPts;
  timeBase_ = timeBase;
  // An unknown rate keeps the one already set, so overlay() never divides by zero.
  if (frameRate.num > 0 && frameRate.den > 0) frameRate_ = frameRate;
}

void FilmTracks::attachOutput(VideoOutput& output) {
  output_ = &output;
  // The callback captures this object, so the output must not call it once the tracks are gone.
  if (!subtitles_.empty()) output.setOverlay([this](std::int64_t index, QSize size) { return overlay(index, size); });
}

const std::string& FilmTracks::chosenSubtitles() const {
  static const std::string none;
  return chosen_ >= 0 ? subtitles_[static_cast<std::size_t>(chosen_)].key : none;
}

void FilmTracks::choose(TrackStep step) {
  switch (step) {
    case TrackStep::ToggleSubtitles: toggleSubtitles(); break;
    case TrackStep::NextSubtitles: nextSubtitles(); break;
    case TrackStep::NextSound: nextSound(); break;
  }
  if (output_) output_->showMessage(QString::fromStdString(said(step)), kMessageTime);
}

std::string FilmTracks::said(TrackStep step) const {
  if (step == TrackStep::NextSound) {
    std::size_t at = 0;
    while (at < sounds_.size() && sounds_[at] != choice_.soundStream) ++at;
    // Reached only with an empty list, since the chosen stream is otherwise always a listed one.
    if (at == sounds_.size()) return "No sound track";
    return numbered("Sound", at, sounds_.size(), soundLabels_[at]);
  }
  if (subtitles_.empty()) return "No subtitles";
  if (!choice_.subtitlesShown) return "Subtitles off";
  const auto at = static_cast<std::size_t>(chosen_);
  return numbered("Subtitles", at, subtitles_.size(), subtitles_[at].label);
}

void FilmTracks::toggleSubtitles() {
  choice_.subtitlesShown = !choice_.subtitlesShown;
  changed();
}

void FilmTracks::nextSubtitles() {
  if (subtitles_.empty()) return;
  // Each track, then none, then the first again.
  if (!choice_.subtitlesShown) {
    chosen_ = 0;
    choice_.subtitlesShown = true;
  } else if (chosen_ + 1 == static_cast<int>(subtitles_.size())) {
    // chosen_ stays on the last track, so toggling the subtitles back on shows that one, while
    // another step starts again at the first.
    choice_.subtitlesShown = false;
  } else {
    ++chosen_;
  }
  changed();
}

void FilmTracks::nextSound() {
  if (sounds_.size() < 2 || !sound_) return;
  std::size_t at = 0;
  while (at < sounds_.size() && sounds_[at] != choice_.soundStream) ++at;
  // Wraps round: with streams 1, 2 and 4 and 4 chosen, (2 + 1) % 3 gives stream 1.
  const int next = sounds_[(at + 1) % sounds_.size()];
  // Converted to what the output plays, which cannot change under the sound.
  const AudioFormat playing = sound_->format();
  MediaFile handle;
  std::unique_ptr<FfmpegInput> input;
  std::unique_ptr<FfmpegAudioSource> sound;
  if (spare_.reopen(handle) || FfmpegInput::open(std::move(handle), kind_, input) ||
      FfmpegAudioSource::open(std::move(input), next, sound, &playing)) {
    noteOnce("sound track " + std::to_string(next) + " does not decode; the sound stays as it is");
    return;
  }
  // Must precede offer(), which takes the source away.
  sound->setOrigin(startPts_, timeBase_);
  // A refused offer leaves the choice as it was, so the message names the track still chosen.
  if (!sound_->offer(std::move(sound))) return;
  choice_.soundStream = next;
  changed();
}

void FilmTracks::changed() {
  // The key is remembered rather than chosen_, which means something only within this list.
  choice_.subtitles = chosenSubtitles();
  rememberTracks(spare_, choice_);
  if (output_) output_->refreshOverlay();
  if (onChoice_) onChoice_();
}

QImage FilmTracks::subtitlesAt(std::int64_t ms, QSize size) const {
  if (chosen_ < 0 || !choice_.subtitlesShown) return {};
  const Subtitles& subtitles = subtitles_[static_cast<std::size_t>(chosen_)];
  // Embedded cues carry the film's own timestamps: with startPts_ 90000 in units of 1/90000 s,
  // film time 0 looks up 1000 ms.
  if (subtitles.stream >= 0) ms += av_rescale_q(startPts_, timeBase_, AVRational{1, 1000});
  if (subtitles.pictures) return subtitles.pictures->render(ms, size);
  return SubtitleRenderer::shared().render(*subtitles.track, ms, size);
}

// At 25 frames a second, frame 10 lasts from 400 to 440 ms and is looked up at 420.
QImage FilmTracks::overlay(std::int64_t index, QSize size) const {
  // The middle of the frame's time, so that a cue starting within it shows with it.
  const std::int64_t ms = av_rescale(2 * index + 1, 1000LL * frameRate_.den, 2LL * frameRate_.num);
  // A delay of 500 looks up what was due 500 ms earlier, so cues appear that much later.
  return subtitlesAt(ms - subtitleDelayMs_, size);
}

void FilmTracks::setSubtitleDelay(std::int64_t ms) {
  subtitleDelayMs_ = ms;
  if (output_) output_->refreshOverlay();
}

}  // namespace mci
