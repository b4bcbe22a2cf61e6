#include "tests/support/Tier.h"

#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>

namespace drav::test {
namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

std::mutex skipsMutex;
// First line of each reason (a reason may carry a daemon's log) -> tests skipped for it.
std::map<std::string, int>& skips() {
    static std::map<std::string, int> counts;
    return counts;
}

// Prints, as the binary's last line, what its skipped tiers left untested: a developer's run
// passes without them, and this line keeps that from going unseen.
class TierSummary : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest&) override {
        const std::lock_guard lock(skipsMutex);
        if (skips().empty()) return;
        int total = 0;
        std::string reasons;
        for (const auto& [reason, count] : skips()) {
            total += count;
            reasons += (reasons.empty() ? "" : "; ") + reason + " (" + std::to_string(count) + ")";
        }
        std::cout << "[ TIERS    ] " << total << (total == 1 ? " test" : " tests")
                  << " skipped, their tier could not start: " << reasons
                  << "; DRAV_REQUIRE_TIERS=1 makes them fail" << std::endl;
    }
};

const bool summaryListening = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new TierSummary);
    return true;
}();

}  // namespace

bool tiersRequired() {
    return isSet("CI") || isSet("DRAV_REQUIRE_TIERS");
}

void noteTierSkipped(const std::string& reason) {
    const std::lock_guard lock(skipsMutex);
    ++skips()[reason.substr(0, reason.find('\n'))];
}

}  // namespace drav::test
