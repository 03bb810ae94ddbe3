// The port's controls of a film's viewing: the speed, chapters, the loop, the
// delays, and the position told over the picture.
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "application.h"
#include "media_player/media_player_port.h"

namespace {

// Further into a chapter than this, PreviousChapter goes back to the chapter's own start instead
// of the one before.
constexpr std::int64_t kBackToChapterStartUs = 2'000'000;
// A seek to a chapter lands up to a frame before its start.
constexpr std::int64_t kOnChapterUs = 100'000;

// Gives "+50 ms", "-50 ms" and "0 ms"; the minus comes from the number itself.
QString signedMs(int ms) { return QStringLiteral("%1%2 ms").arg(ms > 0 ? QStringLiteral("+") : QString()).arg(ms); }

}  // namespace

// Hours appear only from 3600 seconds on: 125 seconds read 02:05 and 3725 read 1:02:05. A time
// that cannot be converted reads 00:00.
QString TMediaPlayerPort::timeText(std::int64_t units) const {
  const std::int64_t seconds = microseconds(units).value_or(0) / 1'000'000;
  const QString minutesSeconds = QStringLiteral("%1:%2").arg(seconds / 60 % 60, 2, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'));
  return seconds >= 3600 ? QStringLiteral("%1:%2").arg(seconds / 3600).arg(minutesSeconds) : minutesSeconds;
}

void TMediaPlayerPort::ShowPosition() {
  if (!IsOpen()) return;
  ShowMessage(QStringLiteral("%1 / %2").arg(timeText(player_->Position()), timeText(player_->Length())));
}

double TMediaPlayerPort::Rate() const { return static_cast<double>(player_->Viewing().speed) / 1000.0; }

void TMediaPlayerPort::SetRate(double rate) {
  if (!IsOpen() || std::isnan(rate)) return;
  const std::int64_t thousandths = std::llround(std::clamp(rate, kMinimumRate, kMaximumRate) * 1000.0);
  RunGuarded([this, thousandths] { player_->SetSpeed(thousandths); });
  // Rate reads the speed back from the player, so the message tells what is in force, not what was
  // asked for.
  ShowMessage(QStringLiteral("Speed: %1x").arg(Rate(), 0, 'f', 2));
  // If deviceChanged has already announced the new speed during SetSpeed, rateSeen_ matches and
  // RateChanged is not emitted twice.
  if (player_->Viewing().speed != rateSeen_) {
    rateSeen_ = player_->Viewing().speed;
    emit RateChanged();
  }
}

void TMediaPlayerPort::moveToChapter(const std::vector<TMediaPlayer::TChapter>& chapters, std::size_t index) {
  const TMediaPlayer::TChapter& chapter = chapters[index];
  RunGuarded([this, &chapter] { player_->MoveTo(chapter.start); });
  // The title is filled in last, so a %1 within it is not taken for a place to fill.
  ShowMessage(QStringLiteral("Chapter %1/%2: %3").arg(index + 1).arg(chapters.size()).arg(chapter.title));
}

void TMediaPlayerPort::NextChapter() {
  if (!IsOpen()) return;
  const std::vector<TMediaPlayer::TChapter> chapters = player_->Chapters();
  const std::int64_t now = PositionMicroseconds().value_or(0);
  // The margin keeps a seek that landed just short of a chapter from finding that chapter again:
  // at 59.95 seconds one starting at 60 is passed over. After the last chapter nothing happens.
  for (std::size_t i = 0; i < chapters.size(); ++i)
    if (microseconds(chapters[i].start).value_or(0) > now + kOnChapterUs) return moveToChapter(chapters, i);
}

void TMediaPlayerPort::PreviousChapter() {
  if (!IsOpen()) return;
  const std::vector<TMediaPlayer::TChapter> chapters = player_->Chapters();
  const std::int64_t now = PositionMicroseconds().value_or(0);
  // The size stands for no chapter found: there are none, or the position lies before the first.
  // The last match wins, which relies on the chapters being in order of their start.
  std::size_t current = chapters.size();
  for (std::size_t i = 0; i < chapters.size(); ++i)
    if (microseconds(chapters[i].start).value_or(0) <= now + kOnChapterUs) current = i;
  if (current == chapters.size()) return;
  // With starts at 0, 60 and 120 seconds, a press at 125 goes to 120 and one at 121 goes to 60.
  // The first chapter goes to its own start, which also keeps the unsigned index from wrapping
  // below zero.
  if (now - microseconds(chapters[current].start).value_or(0) > kBackToChapterStartUs || current == 0)
    return moveToChapter(chapters, current);
  moveToChapter(chapters, current - 1);
}

// Repeated presses mark the start, close the loop, then turn it off. With the mark at 1000, a
// press at 5000 loops between the two, while one at 800 moves the mark there.
void TMediaPlayerPort::MarkLoop() {
  if (!IsOpen()) return;
  const TMediaPlayer::TViewing& viewing = player_->Viewing();
  const std::int64_t at = player_->Position();
  if (viewing.Looping()) {
    RunGuarded([this] { player_->SetLoop(0, -1); });
    ShowMessage(QStringLiteral("Loop off"));
  } else if (viewing.loopMark >= 0 && at > viewing.loopMark) {
    // Copied because viewing may refer to the player's own state, which SetLoop can change before
    // the message is made.
    const std::int64_t from = viewing.loopMark;
    RunGuarded([this, from, at] { player_->SetLoop(from, at); });
    ShowMessage(QStringLiteral("Loop: %1 - %2").arg(timeText(from), timeText(at)));
  } else {
    player_->MarkLoop(at);
    ShowMessage(QStringLiteral("Loop start: %1").arg(timeText(at)));
  }
}

// The shift is added to the present delay, and the message reads the sum back from the player.
void TMediaPlayerPort::ShiftAudioDelay(int ms) {
  if (!IsOpen()) return;
  RunGuarded([this, ms] { player_->SetAudioDelay(player_->Viewing().audioDelay + ms); });
  ShowMessage(QStringLiteral("Audio delay: %1").arg(signedMs(static_cast<int>(player_->Viewing().audioDelay))));
}

void TMediaPlayerPort::ShiftSubtitleDelay(int ms) {
  if (!IsOpen()) return;
  RunGuarded([this, ms] { player_->SetSubtitleDelay(player_->Viewing().subtitleDelay + ms); });
  ShowMessage(QStringLiteral("Subtitle delay: %1").arg(signedMs(static_cast<int>(player_->Viewing().subtitleDelay))));
}
