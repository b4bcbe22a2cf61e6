#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Json.h"
#include "tests/support/LoopbackServer.h"
#include "tests/wayland/SwaySession.h"

namespace drav::test {

// The real program in a headless sway session as its user, with fresh XDG folders, a sample file
// for the microphone, and the web, speech and chat hosts on loopback; the chat host answers every
// dictation with `dictated`.
class DravInSway : public testing::Test {
protected:
    void SetUp() override;

    // The compositor, the program and what it talks to start beside the other suites on two
    // cores: generous limits.
    static bool eventually(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(15));

    const std::filesystem::path& state() const { return sway->state(); }
    bool has(const std::string& file, const std::string& text) const;
    // What a program of the session reads from the clipboard.
    std::string clipboard() const;
    // A native program of the session that copied `previous` and keeps serving it; null (the
    // test failed) when the copy never reached the clipboard.
    std::unique_ptr<SpawnedProgram> copyPrevious() const;
    // The program's log file.
    std::string log() const;
    // The program's settings, as the user left them.
    void writeDefaults(const platform::json::Value& defaults) const;
    // The program's environment in this session, `desktop` entries added.
    std::vector<std::string> programEnvironment(const std::vector<std::string>& desktop) const;
    std::unique_ptr<SpawnedProgram> start(const std::vector<std::string>& environment) const;

    static LoopbackServer::Routes hosts(std::string dictated);

    const std::string dictated = "Напомни мне завтра позвонить в типографию 📞";
    // What the user had copied before dictating.
    const std::string previous = "Было в буфере — 🐈";
    LoopbackServer services{hosts(dictated)};
    std::unique_ptr<SwaySession> sway;
};

}  // namespace drav::test
