#pragma once

#include <filesystem>
#include <string_view>

#include "speech/WhisperModel.h"

namespace drav::test {

// The model tests/tools/make-tiny-whisper-model.py writes into the build tree: run by the real
// whisper.cpp, it says `tinyWhisperPhrase` (with a leading space) whatever audio up to 30 s it
// hears.
std::filesystem::path tinyWhisperModel();
inline constexpr std::string_view tinyWhisperPhrase = DRAV_TINY_WHISPER_PHRASE;

// A catalog of one entry: the turbo model is the tiny file, by its size and SHA-256.
WhisperModelCatalog tinyWhisperCatalog();

// Puts the tiny model into the models folder as the turbo model's file and hands the shared
// engine cache the catalog that accepts it. The published facts come back with the next test's
// platform.
void installTinyWhisperModel();

}  // namespace drav::test
