#pragma once

#include <filesystem>

namespace drav {

// Walks a whisper model file in the legacy ggml layout without loading it: the header, the mel
// filters, the vocabulary and at least one tensor must be there in full, and the last tensor must
// end where the file ends. whisper.cpp takes a file that ends before its first tensor for an
// empty model and crashes on it later, and reads lengths it never got; a file that fails this walk
// is never handed to it.
bool isWholeLegacyModel(const std::filesystem::path& file);

}  // namespace drav
