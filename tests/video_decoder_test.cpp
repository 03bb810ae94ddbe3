// The picture's decoder: a seek past its keyframe decodes on the seek's own
// context and the play goes on from there on the play's, frame for frame.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <memory>
#include <vector>

#include "ffmpeg_fixture.h"
#include "input/ffmpeg_input.h"
#include "video/video_decoder.h"

using namespace mci;

namespace {

class VideoDecoderTest : public fixture::FfmpegSuite<VideoDecoderTest> {
 public:
  static bool makeFiles() {
    // A keyframe every 10 frames, B-frames that reorder: the handover's hard case.
    return fixture::ffmpeg({"-f", "lavfi", "-i", fixture::indexedPicture(4), "-c:v", "libx264", "-pix_fmt",
                            "yuv420p", "-qp", "4", "-g", "10", "-sc_threshold", "0", "-bf", "3"},
                           path("film.mp4"));
  }

 protected:
  void SetUp() override {
    FfmpegSuite::SetUp();
    if (IsSkipped()) return;
    MediaFile file;
    ASSERT_EQ(MediaFile::open(path("film.mp4").toStdString(), file), MCIERR_NONE);
    std::unique_ptr<FfmpegInput> input;
    ASSERT_EQ(FfmpegInput::open(std::move(file), FfmpegInput::Kind::Media, input), MCIERR_NONE);
    ASSERT_EQ(VideoDecoder::open(std::move(input), decoder_), MCIERR_NONE);
  }

  // The index the picture of the frame held tells (fixture::indexedPicture).
  int told() {
    const QImage image = decoder_->render(QSize(64, 48));
    return static_cast<int>(std::lround(qRed(image.pixel(32, 24)) * 219.0 / (7 * 255.0)));
  }

  bool seek(std::int64_t to) {
    return decoder_->seek(to, [] { return true; });
  }

  std::unique_ptr<VideoDecoder> decoder_;
};

// Every frame from the target on, in order and each its own picture, across
// the keyframes (10, 20, 30) where the play's context takes over. The
// pictures tell indices up to 31.
TEST_F(VideoDecoderTest, PlaysOnFromASeekFrameForFrameAcrossTheHandover) {
  for (const int target : {7, 13, 20}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(seek(target));
    ASSERT_EQ(decoder_->haveIndex(), target);
    EXPECT_EQ(told(), target);
    if (target % 10) {
      EXPECT_TRUE(decoder_->onSeekContext()) << "decoded past its keyframe on the play's threads";
    }
    std::vector<int> wrong;
    for (int expected = target + 1; expected <= 31; ++expected) {
      ASSERT_TRUE(decoder_->decodeAhead());
      decoder_->takeAhead();
      if (decoder_->haveIndex() != expected || told() != expected) wrong.push_back(expected);
    }
    EXPECT_TRUE(wrong.empty()) << "frames out of place from " << wrong.front();
    EXPECT_FALSE(decoder_->onSeekContext()) << "still on the seek's threads past the next keyframe";
  }
}

// A seek cut short (the next key of a held one came first) leaves nothing
// that the next seek shows: each lands exactly, from either context.
TEST_F(VideoDecoderTest, ASeekCutShortLeavesNothingBehind) {
  int calls = 0;
  for (const int cutAt : {17, 94, 8}) {
    calls = 0;
    EXPECT_FALSE(decoder_->seek(cutAt, [&] { return ++calls < 3; }));
  }
  ASSERT_TRUE(seek(26));
  EXPECT_TRUE(decoder_->onSeekContext());
  EXPECT_EQ(decoder_->haveIndex(), 26);
  EXPECT_EQ(told(), 26);
  ASSERT_TRUE(decoder_->decodeAhead());
  EXPECT_EQ(decoder_->aheadIndex(), 27);
}

// Played through to the end while still on the seek's context (no keyframe
// after the target), the last frame comes and then the end.
TEST_F(VideoDecoderTest, TheSeeksContextPlaysOutToTheEnd) {
  ASSERT_TRUE(seek(93));
  EXPECT_TRUE(decoder_->onSeekContext());
  std::int64_t last = decoder_->haveIndex();
  while (decoder_->decodeAhead()) {
    decoder_->takeAhead();
    EXPECT_EQ(decoder_->haveIndex(), last + 1);
    last = decoder_->haveIndex();
  }
  EXPECT_EQ(last, decoder_->frames() - 1);
}

}  // namespace
