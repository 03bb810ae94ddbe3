#include "media_player.h"

#include "exceptions.h"

TMediaPlayer::TMediaPlayer(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
TMediaPlayer::~TMediaPlayer() = default;
void TMediaPlayer::Open() { throw EMCIDeviceError(QStringLiteral("Unknown error code")); }
void TMediaPlayer::Close() {}
void TMediaPlayer::Play() { throw EMCIDeviceError(QStringLiteral("No MCI device open")); }
