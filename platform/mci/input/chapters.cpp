/*
 * Turns the demuxer's chapter entries into a sorted list, each start rescaled from its own time
 * base to microseconds, then taken relative to the origin.
 */
#include "input/chapters.h"

#include <algorithm>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace mci {

std::vector<Chapter> readChapters(const AVFormatContext* format, std::int64_t originUs) {
  std::vector<Chapter> chapters;
  for (unsigned i = 0; i < format->nb_chapters; ++i) {
    const AVChapter* chapter = format->chapters[i];
    const std::int64_t us = av_rescale_q(chapter->start, chapter->time_base, AVRational{1, 1'000'000});
    const AVDictionaryEntry* title = av_dict_get(chapter->metadata, "title", nullptr, 0);
    // With an origin of 1,400,000 us, a start at 1,900,000 gives 500 ms and one at 1,000,000 gives
    // 0.
    chapters.push_back({std::max<std::int64_t>(0, (us - originUs) / 1000),
                        title && *title->value ? title->value : "Chapter " + std::to_string(i + 1)});
  }
  std::stable_sort(chapters.begin(), chapters.end(), [](const Chapter& a, const Chapter& b) { return a.start < b.start; });
  return chapters;
}

}  // namespace mci
