#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/AudioRecorderBackend.h"

namespace drav::platform {

// No recording of ours comes near this (64 kbit/s fill it in about 37 hours): a larger file at a
// recording's name is not ours and is not read.
inline constexpr std::uintmax_t maxRecordingBytes = std::uintmax_t{1} << 30;

// Makes a recording whose writing was cut off (the process was killed before it stopped, so the
// file has its AAC frames but no index) or whose index was cut a complete file again, in place:
// the frames that reached the disk are decoded and written anew in `settings`' format, piece by
// piece, into "<file>.whole" beside it, which then takes its place. A complete file FFmpeg reads is
// left as it is. Throws CancelledError when `cancel` is cancelled, between two pieces; the file is
// then as it was.
LeftRecordingOutcome completeCutOffRecording(const std::filesystem::path& file,
                                             const AudioRecordingSettings& settings,
                                             const CancelToken& cancel);

}  // namespace drav::platform
