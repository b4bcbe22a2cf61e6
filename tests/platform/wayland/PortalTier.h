#pragma once

#include <sys/types.h>

#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/fake/ManualMainQueue.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tier.h"

namespace drav::test {

// The real portal front-end on a private session bus, with our stand-in desktop back-end
// (portal_backend.py) behind it. QtDBus connects to the session bus once per process, so the
// tier is started by the first test that needs it and serves the whole test program; each test
// calls reset() first. The bus has no service folders: nothing gets started behind our back, and
// a stopped front-end stays away.
class PortalTier {
public:
    // Started on first use; check isRunning().
    static PortalTier& shared();
    ~PortalTier();

    bool isRunning() const { return frontend_ > 0; }
    const std::string& whyNot() const { return whyNot_; }
    // DBUS_SESSION_BUS_ADDRESS for a program that should use this tier.
    const std::string& busAddress() const { return busAddress_; }

    // The desktop's side, through the back-end's control interface.
    void reset();
    unsigned activate(const QString& shortcutId);
    unsigned deactivate(const QString& shortcutId);
    // Ends the desktop's sessions, those of one portal ("remote", "shortcuts") or all.
    unsigned closeSessions(const QString& portal = {});
    // The next call of `method` ("shortcuts.BindShortcuts", "remote.Start", "remote.keycode 47")
    // answers `response`, or fails for a key.
    void refuse(const QString& method, unsigned response = 1);
    // The next call of `method` ("remote.Start") gets no answer until answerHeld(), which
    // returns how many it gave.
    void leaveUnanswered(const QString& method);
    unsigned answerHeld();
    void addToStartResults(const QVariantMap& results);
    // What the program asked the back-end, one line per call ("keycode 29 down").
    QStringList backendLog();

    // Records the program's calls of one portal method (as dbus-monitor prints them) until
    // stopWatching(), which returns the text. Empty when dbus-monitor is missing.
    bool watchCalls(const std::string& interface, const std::string& member);
    std::string stopWatching();

    // Stops the front-end where it stands (a hung portal: calls wait, unanswered), or lets it
    // go on with what queued up.
    void freezeFrontend(bool frozen);
    // The same for the desktop's back-end: the front-end still answers what it answers itself.
    void freezeBackend(bool frozen);
    // Runs the front-end with a back-end that offers only these interfaces (none: no front-end).
    bool restartFrontend(const QStringList& backendInterfaces = bothBackendInterfaces());
    static QStringList bothBackendInterfaces();
    // Runs the front-end as `user` from now on, as a desktop runs it as its user: it asks /proc
    // who its callers are, which another user's process may keep from it.
    bool runFrontendAs(uid_t user);

private:
    PortalTier();
    bool startFrontend(const QStringList& backendInterfaces);
    void stopFrontend();

    TempDir dir_;
    std::string busAddress_;
    pid_t bus_ = -1, backend_ = -1, frontend_ = -1, monitor_ = -1;
    uid_t frontendUser_;
    QStringList frontendInterfaces_;
    std::string whyNot_;
};

// Runs Qt's events (where D-Bus replies and signals arrive) and the queue's due tasks until the
// condition holds or the real-time limit passes.
bool pumpUntil(platform::ManualMainQueue& queue, const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace drav::test
