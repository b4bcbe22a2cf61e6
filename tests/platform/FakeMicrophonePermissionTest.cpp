/*
 * Checks that the fake microphone permission holds access requests until a test answers them, and
 * that the callbacks run on the thread that answers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Platform.h"
#include "platform/fake/FakePlatform.h"

namespace drav::platform {
namespace {

using Status = MicrophonePermission::Status;

TEST(FakeMicrophonePermission, HoldsRequestsUntilAnsweredAndAnswersOnTheCallersThread) {
    FakePlatform platform;
    auto& fake = platform.microphonePermission();
    fake.setStatus(Status::notDetermined);

    std::atomic<int> granted{0};
    // Needs no lock: the answering thread writes it, and the join comes before it is read here.
    std::thread::id answeredOn;
    microphonePermission().requestAccess([&](bool ok) {
        answeredOn = std::this_thread::get_id();
        if (ok) ++granted;
    });
    EXPECT_EQ(fake.pendingRequestCount(), 1);
    EXPECT_EQ(granted, 0);
    EXPECT_EQ(microphonePermission().authorizationStatus(), Status::notDetermined);

    std::thread answerer([&] { fake.answerRequests(Status::authorized); });
    // Taken before the join, since a joined thread object no longer reports the id of its thread.
    const auto answererId = answerer.get_id();
    answerer.join();
    EXPECT_EQ(granted, 1);
    EXPECT_EQ(answeredOn, answererId);
    EXPECT_EQ(fake.pendingRequestCount(), 0);
    EXPECT_EQ(microphonePermission().authorizationStatus(), Status::authorized);
    // The two reads are the two authorizationStatus() calls in this test; requestAccess does not
    // add one.
    EXPECT_EQ(fake.readCount(), 2);
    EXPECT_EQ(fake.requestCount(), 1);
}

}  // namespace
}  // namespace drav::platform
