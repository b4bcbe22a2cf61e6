/*
 * Schedules through after() and then releases the Timer, whose destructor would otherwise cancel
 * the task at once.
 */
#include "base/MainQueue.h"

namespace drav::platform {

void MainQueue::postAfter(Duration delay, Task task) { after(delay, std::move(task)).release(); }

}  // namespace drav::platform
