/*
 * Looks a path up in a table and returns the stored samples or throws the stored error. Setting a
 * file again replaces its whole entry, so samples clear an earlier error and the other way round.
 */
#include "platform/fake/FakeAudioDecoder.h"

namespace drav::platform {

void FakeAudioDecoder::setSamples(const std::filesystem::path& file, std::vector<float> samples) {
    std::lock_guard lock(mutex_);
    entries_[file] = Entry{std::move(samples), std::nullopt};
}

void FakeAudioDecoder::setError(const std::filesystem::path& file, AudioDecodeError error) {
    std::lock_guard lock(mutex_);
    entries_[file] = Entry{{}, std::move(error)};
}

int FakeAudioDecoder::decodeCount() const {
    std::lock_guard lock(mutex_);
    return decodeCount_;
}

std::vector<float> FakeAudioDecoder::decodeMono16k(const std::filesystem::path& file,
                                                   const CancelToken& cancel) const {
    // A call cancelled by now throws uncounted; one that fails below is counted.
    cancel.throwIfCancelled();
    std::lock_guard lock(mutex_);
    ++decodeCount_;
    // Paths compare as written: "b.wav" and "./b.wav" are two entries.
    auto found = entries_.find(file);
    if (found == entries_.end()) {
        throw AudioDecodeError(AudioDecodeError::Kind::openFailed,
                               "Файл не найден: " + file.string());
    }
    if (found->second.error) throw *found->second.error;
    return found->second.samples;
}

}  // namespace drav::platform
