/*
 * Asks sysconf for the configured processors and falls back to 1 when the answer is not positive.
 */
#include "base/ProcessorCount.h"

#include <unistd.h>

namespace drav::platform {

int processorCount() {
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    return configured > 0 ? static_cast<int>(configured) : 1;
}

}  // namespace drav::platform
