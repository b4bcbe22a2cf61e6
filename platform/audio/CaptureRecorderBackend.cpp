/*
 * Records from a capture source into an m4a file, metering the samples on the way. Samples arrive
 * on the capture thread in deliver(), which passes them to writer_ or, while FFmpeg is still
 * loading, collects them in waiting_ until setUpBesideCapture() has made the writer. writerMutex_
 * guards that handover and the failure state. An object records once: after stop(), record()
 * refuses.
 */
#include "platform/audio/CaptureRecorderBackend.h"

#include <unistd.h>

#include "base/Log.h"
#include "platform/Platform.h"

namespace drav::platform {
namespace {

constexpr std::uint32_t aacFormatId = 0x61616320;  // 'aac '
// At 16000 samples a second this makes the meter's constructor argument 960 samples.
constexpr double meterSeconds = 0.06;

}  // namespace

CaptureRecorderBackend::CaptureRecorderBackend(std::filesystem::path file,
                                               AudioRecordingSettings settings,
                                               std::unique_ptr<CaptureSource> source,
                                               std::shared_future<void> ffmpegLoading)
    : file_(std::move(file)),
      settings_(settings),
      source_(std::move(source)),
      ffmpegLoading_(std::move(ffmpegLoading)),
      meter_(static_cast<std::size_t>(settings.sampleRate * meterSeconds)) {}

CaptureRecorderBackend::~CaptureRecorderBackend() {
    stop();
    // A file that never recorded anything is ours to clear away; a recording belongs to the caller.
    if (writer_ && !started_) {
        // Destroying the writer closes its descriptor before the name is removed.
        writer_.reset();
        ::unlink(file_.c_str());
    }
}

void CaptureRecorderBackend::setMeteringEnabled(bool enabled) {
    metering_ = enabled;
}

// True can also mean that the file does not exist yet because FFmpeg is still loading; a failure
// to create it then shows up later in fileFailure(). Repeated calls keep the writer already made.
bool CaptureRecorderBackend::prepareToRecord() {
    if (writer_) return true;
    if (settings_.formatId != aacFormatId || settings_.numberOfChannels != 1 ||
        settings_.sampleRate <= 0 || settings_.encoderBitRate <= 0) {
        noteError("unsupported recording settings");
        return false;
    }
    if (ffmpegStillLoading()) return true;  // record() sets them up beside the capture
    try {
        writer_ = std::make_unique<AacFileWriter>(file_, settings_);
        return true;
    } catch (const AudioRecorderBackendError& error) {
        std::lock_guard lock(writerMutex_);
        diskFull_ = error.diskFull;
        noteError(error.description());
        return false;
    }
}

bool CaptureRecorderBackend::record() {
    if (started_ || stopped_) return false;
    if (!prepareToRecord()) return false;
    try {
        // Set before the start, because captureFailed() may run on the capture thread before
        // start() returns, and its false must not be overwritten.
        capturing_ = true;
        source_->start([this](const float* samples, std::size_t count) { deliver(samples, count); },
                       [this](const std::string& message) { captureFailed(message); });
        started_ = true;
    } catch (const AppError& error) {
        capturing_ = false;
        noteError(error.description());
        return false;
    }
    // Decided by writer_, not by asking the future again: the load may have finished since
    // prepareToRecord(), and then the thread's wait returns at once.
    if (!writer_) setup_ = std::thread([this] { setUpBesideCapture(); });
    return true;
}

void CaptureRecorderBackend::stop() {
    if (stopped_) return;
    stopped_ = true;
    // The source goes first: it delivers its last samples and then makes no more callbacks, so
    // nothing arrives after finish().
    if (started_) source_->stop();
    capturing_ = false;
    // Joined before the lock is taken, since setUpBesideCapture() needs writerMutex_ itself and
    // would otherwise never end.
    if (setup_.joinable()) setup_.join();  // only a press shorter than FFmpeg's load waits here
    std::lock_guard lock(writerMutex_);
    if (!started_ || !writer_) return;
    writer_->finish();
    diskFull_ = writer_->diskFull();
    if (!writer_->error().empty()) noteError(writer_->error());
}

bool CaptureRecorderBackend::diskFull() const {
    std::lock_guard lock(writerMutex_);
    return diskFull_;
}

std::string CaptureRecorderBackend::fileFailure() const {
    std::lock_guard lock(writerMutex_);
    return fileFailure_;
}

bool CaptureRecorderBackend::ffmpegStillLoading() const {
    // No future counts as loaded; the zero timeout only polls.
    return ffmpegLoading_.valid() &&
           ffmpegLoading_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void CaptureRecorderBackend::setUpBesideCapture() {
    ffmpegLoading_.wait();
    std::unique_ptr<AacFileWriter> writer;
    std::string failure;
    bool diskFull = false;
    try {
        // Built outside the lock, so deliver() can go on collecting samples meanwhile.
        writer = std::make_unique<AacFileWriter>(file_, settings_);
    } catch (const AudioRecorderBackendError& error) {
        failure = error.description();
        diskFull = error.diskFull;
    }
    {
        std::lock_guard lock(writerMutex_);
        if (writer) {
            // The waiting samples are written and writer_ is set under one lock, so no newer
            // sample can get in ahead of them.
            writer->write(waiting_.data(), waiting_.size());
            writer_ = std::move(writer);
        } else {
            // A non-empty text also tells deliver() to stop collecting, so memory does not grow
            // for a file that will never exist.
            fileFailure_ = failure;
            diskFull_ = diskFull;
            capturing_ = false;
        }
        waiting_ = {};
    }
    if (!failure.empty()) noteError(failure);
}

bool CaptureRecorderBackend::isRecording() const {
    return capturing_.load();
}

void CaptureRecorderBackend::updateMeters() {
    // Takes a snapshot that averagePower() returns until the next call. The highest level is read
    // from the meter directly.
    reading_ = metering_ ? meter_.level() : silenceLevel;
}

float CaptureRecorderBackend::averagePower(int channel) const {
    return channel == 0 ? reading_ : silenceLevel;
}

float CaptureRecorderBackend::highestAveragePower(int channel) const {
    return channel == 0 && metering_ ? meter_.highest() : silenceLevel;
}

void CaptureRecorderBackend::deliver(const float* samples, std::size_t count) {
    // Metered before the lock, so the level moves even while the writer is being set up or has
    // failed.
    meter_.add(samples, count);
    std::lock_guard lock(writerMutex_);
    if (writer_)
        writer_->write(samples, count);
    else if (fileFailure_.empty())
        waiting_.insert(waiting_.end(), samples, samples + count);
}

void CaptureRecorderBackend::captureFailed(const std::string& message) {
    // The file keeps what came so far and is finalised at stop; the caller sees isRecording()
    // turn false.
    capturing_ = false;
    noteError(message);
}

void CaptureRecorderBackend::noteError(const std::string& message) {
    // The caller only learns "false" or "not recording"; the reason goes to the log.
    if (Platform::isInstalled() && Platform::current().log) {
        platform::log().error("AudioRecorderBackend: " + message);
    }
}

}  // namespace drav::platform
