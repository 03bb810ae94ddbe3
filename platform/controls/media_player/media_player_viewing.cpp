// What a viewer sets for the file open: the speed, the delays, the loop; and
// the file's chapters.
#include "media_player.h"

// Sends one MCI_SET, then reads all five settings back from the device, so viewing_ records what
// the device reports and not what was asked for. Callers that set a single value leave `from` at
// its default; SetLoop passes it.
void TMediaPlayer::setViewing(mci::SetItem item, std::int64_t value, std::int64_t from) {
  requireOpen();
  mci::Params params;
  params.setItem = item;
  params.value = value;
  params.from = from;
  mci::sendCommand(device_, mci::Command::MCI_SET, params);
  viewing_.speed = status(mci::StatusItem::Speed);
  viewing_.audioDelay = status(mci::StatusItem::AudioDelay);
  viewing_.subtitleDelay = status(mci::StatusItem::SubtitleDelay);
  viewing_.loopFrom = status(mci::StatusItem::LoopFrom);
  viewing_.loopTo = status(mci::StatusItem::LoopTo);
}

void TMediaPlayer::SetSpeed(std::int64_t thousandths) { setViewing(mci::SetItem::Speed, thousandths); }
void TMediaPlayer::SetAudioDelay(std::int64_t ms) { setViewing(mci::SetItem::AudioDelay, ms); }
void TMediaPlayer::SetSubtitleDelay(std::int64_t ms) { setViewing(mci::SetItem::SubtitleDelay, ms); }

void TMediaPlayer::SetLoop(std::int64_t from, std::int64_t to) {
  // setViewing never touches loopMark, so it has to be reset here.
  viewing_.loopMark = -1;
  setViewing(mci::SetItem::Loop, to, from);
}

// A new device starts at what it is given; one of the file before starts afresh.
void TMediaPlayer::applyViewing(TViewing viewing) {
  // The parameter is a copy, so passing viewing_ itself survives this reset. Below, just the
  // settings that differ from a fresh TViewing are sent.
  viewing_ = {};
  if (viewing.speed != viewing_.speed) SetSpeed(viewing.speed);
  if (viewing.audioDelay != 0) SetAudioDelay(viewing.audioDelay);
  if (viewing.subtitleDelay != 0) SetSubtitleDelay(viewing.subtitleDelay);
  if (viewing.Looping()) SetLoop(viewing.loopFrom, viewing.loopTo);
  // Must come last: SetLoop above puts the mark back to -1.
  viewing_.loopMark = viewing.loopMark;
}

std::vector<TMediaPlayer::TChapter> TMediaPlayer::Chapters() const {
  std::vector<TChapter> chapters;
  if (!device_) return chapters;
  const std::int64_t count = status(mci::StatusItem::Chapters);
  for (std::int64_t i = 0; i < count; ++i) {
    mci::Params params;
    params.item = mci::StatusItem::ChapterStart;
    params.index = i;
    // Sent directly, since a chapter needs an index going in and a text coming back. A failure
    // ends the list, keeping the chapters read so far.
    if (mci::sendCommand(device_, mci::Command::MCI_STATUS, params) != mci::MCIERR_NONE) break;
    chapters.push_back({params.result, QString::fromStdString(params.text)});
  }
  return chapters;
}
