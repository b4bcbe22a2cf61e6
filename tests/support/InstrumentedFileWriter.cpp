/*
 * Wraps the real atomic file write with counters, a gate and injected failures, all guarded by one
 * mutex. A store calls the function from writeFile() on its own threads, while the test steers and
 * watches through the other methods. The condition variable announces a start, a release and a
 * finish.
 */
#include "tests/support/InstrumentedFileWriter.h"

#include <cerrno>

#include "platform/Files.h"

namespace drav::test {

std::shared_ptr<InstrumentedFileWriter> InstrumentedFileWriter::create() {
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<InstrumentedFileWriter>(new InstrumentedFileWriter());
}

InstrumentedFileWriter::WriteFile InstrumentedFileWriter::writeFile() {
    return [self = shared_from_this()](const std::filesystem::path& file, std::string_view text) {
        self->write(file, text);
    };
}

void InstrumentedFileWriter::hold(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    held_ = true;
    limit_ = limit;
}

void InstrumentedFileWriter::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

void InstrumentedFileWriter::failNext(int count) {
    std::lock_guard lock(mutex_);
    // Replaces what was left rather than adding to it: failNext(3) followed by failNext(1) fails
    // one write.
    failing_ = count;
}

int InstrumentedFileWriter::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

int InstrumentedFileWriter::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

std::set<std::thread::id> InstrumentedFileWriter::threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

bool InstrumentedFileWriter::waitUntilStarted(int count) const {
    std::unique_lock lock(mutex_);
    // Counts from the creation of this object, so a test waiting for a further write must ask for
    // the earlier ones plus one.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_ >= count; });
}

void InstrumentedFileWriter::write(const std::filesystem::path& file, std::string_view text) {
    std::unique_lock lock(mutex_);
    ++started_;
    threads_.insert(std::this_thread::get_id());
    // Announced before the gate, so waitUntilStarted() can return while this write is still held.
    changed_.notify_all();
    if (held_) changed_.wait_for(lock, limit_, [&] { return !held_; });
    // Decided after the gate, so failNext() also reaches a write that is being held.
    const bool fail = failing_ > 0;
    if (fail) --failing_;
    // Finished locks the same non-recursive mutex, and the disk write should not block the
    // counters.
    lock.unlock();
    // Its destructor runs on return and on throw alike, so failed writes count as finished too.
    struct Finished {
        InstrumentedFileWriter& writer;
        ~Finished() {
            std::lock_guard lock(writer.mutex_);
            ++writer.finished_;
            writer.changed_.notify_all();
        }
    } finished{*this};
    if (fail) throw platform::FileError(platform::FileError::Operation::write, file, ENOSPC);
    platform::writeFileAtomically(file, text, platform::privateFileMode);
}

}  // namespace drav::test
