#pragma once

#include "speech/WhisperModel.h"

namespace drav::test {

// The model the local preset downloads and loads.
inline constexpr auto turbo = WhisperModel::largeV3TurboQ5;

}  // namespace drav::test
