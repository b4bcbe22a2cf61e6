/*
 * Checks the structure of a model file by walking it from front to back, reading the length fields
 * and seeking over the contents they announce. The reader compares each step with the file size
 * taken at the start, so a length that points past the end fails the walk. Sections have to be
 * visited in file order, since the position of each follows from the lengths before it.
 */
#include "speech/whispercpp/LegacyModelLayout.h"

#include <ggml.h>

#include <cstdint>
#include <fstream>
#include <system_error>

namespace drav {
namespace {

// Reads little-endian fields and skips blocks, never past the end of the file.
class LayoutReader {
public:
    LayoutReader(const std::filesystem::path& file, std::int64_t size)
        : in_(file, std::ios::binary), size_(size) {}

    bool atEnd() const { return offset_ == size_; }

    template <typename T>
    bool read(T& value) {
        // Too few bytes left is a failure, and the offset then stays where it was.
        if (!in_ || size_ - offset_ < static_cast<std::int64_t>(sizeof value)) return false;
        in_.read(reinterpret_cast<char*>(&value), sizeof value);
        offset_ += sizeof value;
        return static_cast<bool>(in_);
    }

    bool skip(std::int64_t bytes) {
        // Compares with the remaining bytes instead of adding to the offset, so a huge length
        // cannot overflow the sum.
        if (!in_ || bytes < 0 || bytes > size_ - offset_) return false;
        offset_ += bytes;
        in_.seekg(offset_);
        return static_cast<bool>(in_);
    }

private:
    std::ifstream in_;
    std::int64_t size_;
    std::int64_t offset_ = 0;
};

constexpr std::int64_t maxElements = std::int64_t{1} << 40;

bool skipTensor(LayoutReader& reader) {
    std::int32_t dimensions = 0, nameLength = 0, type = 0;
    if (!reader.read(dimensions) || !reader.read(nameLength) || !reader.read(type)) return false;
    // The type has to be in range before the two ggml calls below, which look it up in a table.
    if (dimensions < 1 || dimensions > 4 || nameLength < 1 || type < 0 || type >= GGML_TYPE_COUNT)
        return false;
    const auto blockSize = static_cast<std::int64_t>(ggml_blck_size(static_cast<ggml_type>(type)));
    const auto blockBytes = static_cast<std::int64_t>(ggml_type_size(static_cast<ggml_type>(type)));
    if (blockSize < 1 || blockBytes < 1) return false;  // a type this ggml no longer has
    std::int64_t elements = 1;
    for (int i = 0; i < dimensions; ++i) {
        std::int32_t extent = 0;
        if (!reader.read(extent) || extent < 1) return false;
        // No whisper tensor comes near this bound; it keeps the product within 64 bits.
        if (elements > maxElements / extent) return false;
        elements *= extent;
    }
    // Quantised data comes in whole blocks, so a count that leaves a remainder cannot be valid.
    if (elements % blockSize != 0) return false;
    // The name comes before the data. At 32 elements to a 22-byte block, 64 elements take 2
    // blocks, or 44 bytes.
    return reader.skip(nameLength) && reader.skip(elements / blockSize * blockBytes);
}

}  // namespace

bool isWholeLegacyModel(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return false;
    LayoutReader reader(file, static_cast<std::int64_t>(size));

    std::uint32_t magic = 0;
    if (!reader.read(magic) || magic != GGML_FILE_MAGIC) return false;
    // These fields only have to be present; their values are not checked.
    std::int32_t header[11];
    for (auto& field : header)
        if (!reader.read(field)) return false;

    std::int32_t mels = 0, bins = 0;
    if (!reader.read(mels) || !reader.read(bins) || mels < 0 || bins < 0) return false;
    // The filters take 4 bytes a value: 80 mels by 201 bins skip 64,320 bytes.
    if (!reader.skip(std::int64_t{mels} * bins * 4)) return false;

    std::int32_t tokens = 0;
    if (!reader.read(tokens) || tokens < 0) return false;
    for (std::int32_t i = 0; i < tokens; ++i) {
        // Unsigned 32-bit, so it never turns negative in `skip`; an empty token of length 0
        // passes.
        std::uint32_t length = 0;
        if (!reader.read(length) || !reader.skip(length)) return false;
    }

    // At least one tensor, and the last one ends where the file ends.
    do {
        if (!skipTensor(reader)) return false;
    } while (!reader.atEnd());
    return true;
}

}  // namespace drav
