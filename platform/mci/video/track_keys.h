// The keys of the picture's window that choose among a film's tracks:
// v shows or hides the subtitles, j moves to the next subtitle track,
// # to the next sound track. An event filter, so that the window's other
// keys stay wherever the window handles them.
//
// Threads: the user-interface thread.
#pragma once

#include <QObject>
#include <functional>

namespace mci {

class TrackKeys : public QObject {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> toggleSubtitles;
    std::function<void()> nextSubtitles;
    std::function<void()> nextSound;
  };

  explicit TrackKeys(Actions actions, QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Actions actions_;
};

}  // namespace mci
