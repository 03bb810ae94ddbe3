/*
 * Turns an error code into the sentence that describes it, by a linear search through a fixed
 * table. A code without a row, MCIERR_NONE among them, gives no text rather than a general
 * message, so the caller must handle the empty optional. The table is built on the first call and
 * only read afterwards, and each result is a copy the caller owns.
 */
#include <array>
#include <utility>

#include "mci.h"

namespace mci {

std::optional<std::string> errorText(ErrorCode code) {
  // The size must equal the number of rows. One row too many does not compile, but a row too few
  // does: the spare pair is value-initialised with a null text, and std::string must not be built
  // from null if a code equal to zero is looked up.
  static const std::array<std::pair<ErrorCode, const char*>, 26> texts{{
      {MCIERR_INVALID_DEVICE_ID, "No MCI device open"},
      {MCIERR_UNRECOGNIZED_COMMAND, "The device does not know this command"},
      {MCIERR_UNSUPPORTED_FUNCTION, "The device cannot carry out this command"},
      {MCIERR_NO_ELEMENT, "No file name was given to open"},
      {MCIERR_FILE_NOT_FOUND, "The file cannot be found; it may have been moved or removed"},
      {MCIERR_FILE_NOT_READABLE, "The file cannot be read; check that you may read it"},
      {MCIERR_NOT_A_FILE, "This is not a regular file, so it cannot be played"},
      {MCIERR_EMPTY_FILE, "The file is empty"},
      {MCIERR_INVALID_FILE, "The file is damaged or is not of the type its name says"},
      {MCIERR_NO_DEVICE_FOR_TYPE, "No device plays this type of file"},
      {MCIERR_UNSUPPORTED_FORMAT, "The file uses a format that the device cannot play"},
      {MCIERR_NO_SOUNDFONT,
       "No General MIDI SoundFont was found; install the timgm6mb-soundfont package or set MMPLAY_SOUNDFONT"},
      {MCIERR_SYNTH_FAILED, "The MIDI synthesizer could not be started"},
      {MCIERR_NO_AUDIO_OUTPUT, "No sound output could be opened; check that the sound server is running"},
      {MCIERR_OUT_OF_MEMORY, "There is not enough memory to play this file"},
      {MCIERR_OUTOFRANGE, "The position is outside the medium"},
      {MCIERR_CANNOT_STEP, "This device cannot step"},
      {MCIERR_CANNOT_RECORD, "This device cannot record"},
      {MCIERR_CANNOT_EJECT, "This device has no door to open"},
      {MCIERR_NO_WINDOW, "This device has no picture to show"},
      {MCIERR_TARGET_REFUSED, "The display target cannot show the picture"},
      {MCIERR_DEVICE_FAILED, "The device stopped working"},
      {MCIERR_TOO_LARGE, "The file's picture or stream count is too large to play"},
      {MCIERR_DEVICES_MISSING, "The player's devices could not be loaded; reinstall the player"},
      {MCIERR_NAME_TOO_LONG, "The file's name is too long for the system to open"},
      {MCIERR_AUDIO_GONE, "The sound output is gone; once the sound server runs again, Play goes on from here"},
  }};
  // The first row with the code wins, so a second row for the same code would never be reached.
  for (const auto& [c, text] : texts)
    if (c == code) return std::string(text);
  return std::nullopt;
}

}  // namespace mci
