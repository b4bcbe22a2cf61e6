#pragma once

#include <filesystem>

#include "platform/AudioRecorderBackend.h"

namespace drav::platform {

// Makes a recording whose writing was cut off (the process was killed before it stopped, so the
// file has its AAC frames but no index) a complete file again, in place: the frames that reached
// the disk are decoded and written anew in `settings`' format. A complete file is left as it is.
// True when the file is complete now; false when it holds no frame or is no recording of ours.
bool completeCutOffRecording(const std::filesystem::path& file,
                             const AudioRecordingSettings& settings);

}  // namespace drav::platform
