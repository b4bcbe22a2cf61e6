/*
 * Keeps tasks in a schedule by due time and runs them on the thread of the Qt loop. Adding a task,
 * from whichever thread, queues a call to runDue, which runs what is due and then sets the timer
 * for the next one. Stopping is final: stopped_ is not reset, new tasks are refused and waiting
 * ones no longer run.
 */
#include "platform/qt/QtMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace drav::platform {

QtMainQueue::QtMainQueue() : mainThread_(std::this_thread::get_id()) {
    waker_ = new QObject();
    timer_ = new QTimer(waker_);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, waker_, [this] { runDue(); });
    if (auto* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, waker_, [this] { stop(); });
        QObject::connect(app, &QObject::destroyed, waker_, [this] { stop(); });
    }
}

QtMainQueue::~QtMainQueue() {
    QObject* waker = nullptr;
    {
        std::lock_guard lock(wakerMutex_);
        stopped_ = true;
        waker = std::exchange(waker_, nullptr);
    }
    // Takes timer_, its child, along, and Qt discards the runDue calls still queued on it.
    delete waker;
}

void QtMainQueue::stop() {
    std::lock_guard lock(wakerMutex_);
    stopped_ = true;
    timer_->stop();
}

bool QtMainQueue::isStopped() {
    std::lock_guard lock(wakerMutex_);
    return stopped_;
}

double QtMainQueue::now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void QtMainQueue::wake() {
    std::lock_guard lock(wakerMutex_);
    if (stopped_) return;
    // Queued even on the main thread: run in place, runDue would lock wakerMutex_ again through
    // isStopped and hang.
    QMetaObject::invokeMethod(waker_, [this] { runDue(); }, Qt::QueuedConnection);
}

void QtMainQueue::post(Task task) {
    if (isStopped()) return;
    schedule_.add(now(), 0, std::move(task));
    wake();
}

Timer QtMainQueue::after(Duration delay, Task task) {
    if (isStopped()) return Timer();
    Timer timer(schedule_.add(now() + delay.count(), 0, std::move(task)));
    wake();
    return timer;
}

Timer QtMainQueue::every(Duration interval, Task task) {
    if (isStopped()) return Timer();
    Timer timer(schedule_.add(now() + interval.count(), interval.count(), std::move(task)));
    wake();
    return timer;
}

bool QtMainQueue::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

void QtMainQueue::runDue() {
    // Read once, so tasks that keep posting new ones cannot hold the loop here.
    const double limit = now();
    while (auto entry = schedule_.popDue(limit)) {
        if (isStopped()) return;
        if (entry->cancelled->load()) continue;
        entry->task();
        // Back in only after its run, so a modal loop inside the task cannot start it again.
        if (entry->interval > 0) schedule_.reschedule(std::move(*entry));
    }
    armTimer();
}

void QtMainQueue::armTimer() {
    if (isStopped()) return;
    const auto next = schedule_.nextDue();
    if (!next) {
        timer_->stop();
        return;
    }
    const double wait = std::max(0.0, *next - now());
    // Rounded up so the timer does not fire before the task is due: 12.3 ms waits 13. The cap
    // keeps the value within int; a timer that fires too early just arms again.
    timer_->start(static_cast<int>(std::min(std::ceil(wait * 1000), 2.0e9)));
}

}  // namespace drav::platform
