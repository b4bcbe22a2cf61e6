#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Json.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

struct _XDisplay;

namespace drav::test {

// The real program as a user meets it: its own X server with a tray host, fresh XDG folders, a
// sample file for the microphone, and the web, speech and chat hosts on loopback; the chat host
// answers every dictation with `dictated`.
class DravOnXvfbSession : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    virtual bool trayAtStart() const { return true; }
    void startTray();

    void writeDefaults(const platform::json::Value& values);
    std::vector<std::string> environment() const;
    std::unique_ptr<SpawnedProgram> start(std::vector<std::string> arguments = {});
    // The program's log file.
    std::string log() const;
    bool logHas(const std::string& line) const;

    const std::string dictated = "Напомни мне завтра позвонить в типографию.";
    // While set, the chat host takes a request and does not answer (for up to 20 s).
    std::atomic<bool> stallChat{false};
    std::atomic<int> chatRequests{0};
    // Set by a test: runs in the chat host when a dictation's request arrives, before the reply.
    std::mutex hookMutex;
    std::function<void()> onDictationRequest;
    LoopbackServer services{hosts()};
    TempDir temp;
    std::filesystem::path home = temp.path();
    std::unique_ptr<XvfbServer> xvfb;
    _XDisplay* display = nullptr;
    std::unique_ptr<SpawnedProgram> trayer;
    std::unique_ptr<SpawnedProgram> drav;

private:
    LoopbackServer::Routes hosts();
};

}  // namespace drav::test
