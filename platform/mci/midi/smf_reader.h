// Our own reader of Standard MIDI Files (types 0, 1 and 2) and of RIFF RMID
// files that wrap one. It turns a file into one list of channel and system
// exclusive messages on an absolute clock in microseconds, the tempo map
// already applied.
//
// Whatever the bytes, the work is linear in the file's size and the memory is
// bounded by SmfLimits. A track that turns unreadable (a number over four
// bytes, a data byte with no running status, a message cut short) ends where
// it turns unreadable; what it held before that still plays.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mci.h"
#include "core/media_file.h"

namespace mci {

struct MidiEvent {
  std::int64_t time = 0;    // microseconds from the start of the song
  std::uint32_t sysex = 0;  // status 0xF0: index into Song::sysex
  std::uint8_t status = 0;  // a channel message's status byte, or 0xF0
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;   // 0 for messages with one data byte
};

struct Song {
  // By time; equal times keep the order of their tracks, then of the file.
  std::vector<MidiEvent> events;
  // System exclusive payloads without the leading F0 and the closing F7.
  std::vector<std::string> sysex;
  // The time of the song's last event, end-of-track included.
  std::int64_t lengthUs = 0;

  std::int64_t lengthMs() const { return lengthUs / 1000; }
};

struct SmfLimits {
  std::int64_t maxFileBytes = 32 << 20;
  std::int64_t maxEvents = 4 << 20;       // kept messages and tempo changes together
  std::int64_t maxSysexBytes = 1 << 20;   // payloads beyond this are dropped, not refused
};

// Positions of the layer count milliseconds in 32 bits; a longer song is refused.
inline constexpr std::int64_t kMaxSongUs = std::int64_t{0x7fffffff} * 1000;

// MCIERR_INVALID_FILE: not a MIDI file, or damaged beyond use (no header, no track).
// MCIERR_UNSUPPORTED_FORMAT: a type above 2, or a song too long for the layer's positions.
// MCIERR_OUT_OF_MEMORY: over the limits.
ErrorCode parseSmf(std::span<const std::uint8_t> bytes, Song& out, const SmfLimits& limits = {});
ErrorCode readSmf(const MediaFile& file, Song& out, const SmfLimits& limits = {});

}  // namespace mci
