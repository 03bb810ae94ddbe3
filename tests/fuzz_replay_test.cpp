// Every seed and every kept fuzzing finding, fed to the fuzz targets' own
// entry points: each must come back (no crash, no sanitizer report in the
// sanitizer builds) without a nested open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_entry.h"

namespace {

namespace fs = std::filesystem;
using Entry = bool (*)(std::span<const std::uint8_t>);

struct Target {
  const char* name;
  Entry entry;
};

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, EveryKeptInputComesBackWithoutANestedOpen) {
  const Target target = GetParam();
  int inputs = 0;
  // Seeds and kept findings share the target's folder.
  for (const fs::directory_entry& file : fs::directory_iterator(fs::path(MMPLAY_FUZZ_CORPUS) / target.name)) {
    if (!file.is_regular_file()) continue;
    std::ifstream in(file.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(target.entry(bytes)) << file.path().filename();
    ++inputs;
  }
  EXPECT_GT(inputs, 0) << "the seed corpus is missing";
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay,
                         ::testing::Values(Target{"smf", mci::fuzz::smf}, Target{"wave", mci::fuzz::wave},
                                           Target{"avi", mci::fuzz::avi},
                                           Target{"media", mci::fuzz::media}, Target{"subtitles", mci::fuzz::subtitles},
                                           Target{"open", mci::fuzz::open}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
