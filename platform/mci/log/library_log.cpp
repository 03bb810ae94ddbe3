/*
 * Gives each library a callback that asks passedOn() before it prints to stderr. FFmpeg and ALSA
 * hand over a format with its arguments, which writeLine turns into text; SDL and FluidSynth hand
 * over finished messages, printed directly.
 */
#include "log/library_log.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fluidsynth.h>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace mci {
namespace {

// The variable is read at the first message and the answer kept for the process. Unset, empty or
// beginning with '0' means off.
bool passedOn() {
  static const bool on = [] {
    const char* value = std::getenv("MMPLAY_LIBRARY_LOG");
    return value && *value && *value != '0';
  }();
  return on;
}

// One line, whole, so that lines of two threads never interleave.
void writeLine(const char* library, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  // Trailing line breaks go because the print below adds its own; a message of nothing else is
  // dropped. Text beyond 511 bytes was already cut by the buffer.
  std::size_t end = std::char_traits<char>::length(text);
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  text[end] = '\0';
  if (end == 0) return;
  std::fprintf(stderr, "mmplay: %s: %s\n", library, text);
}

void fromFfmpeg(void*, int level, const char* format, va_list args) {
  // FFmpeg's levels fall as severity rises, so fatal and panic messages pass too.
  if (!passedOn() || level > AV_LOG_ERROR) return;
  writeLine("ffmpeg", format, args);
}

void fromSdl(void*, int, SDL_LogPriority, const char* message) {
  if (passedOn()) std::fprintf(stderr, "mmplay: sdl: %s\n", message);
}

void fromFluidSynth(int, const char* message, void*) {
  if (passedOn()) std::fprintf(stderr, "mmplay: fluidsynth: %s\n", message);
}

void fromAlsa(const char*, int, const char*, int, const char* format, ...) {
  if (!passedOn()) return;
  va_list args;
  va_start(args, format);
  writeLine("alsa", format, args);
  va_end(args);
}

}  // namespace

void routeLibraryLogs() {
  static std::once_flag once;
  // A second thread arriving during the installation waits here until it is complete.
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_ERROR);  // nothing below is ever shown: spare formatting it
    av_log_set_callback(fromFfmpeg);
    SDL_LogSetOutputFunction(fromSdl, nullptr);
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN}) fluid_set_log_function(level, fromFluidSynth, nullptr);
    // A null function makes FluidSynth discard these levels.
    for (int level : {FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
    // SDL opens the same libasound at run time, so the handler holds for it too.
    snd_lib_error_set_handler(fromAlsa);
  });
}

}  // namespace mci
