/*
 * Restores the stored token at construction and routes later changes through setters that announce
 * before they assign. refresh hands a copy of the token to a worker and files the cancel handle
 * under a fresh id; its callback removes that entry, then applies the user, signs out or logs. The
 * token generation decides whether an answer still counts, and the map of running refreshes
 * decides when the refreshing flag falls. A new token or a logout therefore outdates refreshes
 * already under way without having to cancel them.
 */
#include "account/AccountStore.h"

#include <exception>
#include <utility>

#include "account/AnalyticsService.h"
#include "account/TessikAPI.h"
#include "account/YandexSignIn.h"
#include "base/Background.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "platform/Platform.h"
#include "base/Result.h"
#include "base/Text.h"
#include "platform/UserDefaults.h"

namespace drav {
namespace {

constexpr const char* accessTokenKey = "tessik_access_token";

// A server may quote the token it refused, or send line breaks to start log lines of its own.
void logRefreshFailure(const std::string& description, const std::string& token) {
    platform::log().error("AccountStore.refresh: " +
                          platform::escapingControlCharacters(platform::maskingSecrets(
                              platform::repairUtf8(description), {token})));
}

}  // namespace

AccountStore::AccountStore() : yandexSignIn_(std::make_unique<YandexSignIn>(*this)) {
    // Only a stored string is a token; a value of another type is left alone, not removed.
    if (auto stored = platform::userDefaults().stringValue(accessTokenKey))
        accessToken_.set(*stored);
}

AccountStore::~AccountStore() {
    for (auto& [id, cancel] : runningRefreshes_) cancel.cancel();
}

void AccountStore::setAccessToken(std::optional<std::string> token) {
    ++tokenGeneration_;
    objectWillChange.emit();
    accessToken_.set(std::move(token));
    auto& defaults = platform::userDefaults();
    if (accessToken_.get())
        defaults.setString(accessTokenKey, *accessToken_.get());
    else
        defaults.remove(accessTokenKey);
}

void AccountStore::setUser(std::optional<TessikAPI::UserDTO> user) {
    objectWillChange.emit();
    user_.set(std::move(user));
}

void AccountStore::setRefreshing(bool refreshing) {
    objectWillChange.emit();
    isRefreshing_.set(refreshing);
}

void AccountStore::signIn(std::string token, TessikAPI::UserDTO user) {
    setAccessToken(std::move(token));
    setUser(std::move(user));
}

void AccountStore::setTokenAndRefresh(std::string token) {
    setAccessToken(std::move(token));
    // The posted refresh reads the token when it runs, not now: after a logout in between it finds
    // none and sends nothing.
    platform::mainQueue().post(liveness_.guard([this] { refresh(); }));
}

void AccountStore::refresh(std::function<void()> onDone) {
    if (!accessToken_.get()) {
        if (onDone) onDone();
        return;
    }
    const std::string token = *accessToken_.get();
    const auto generation = tokenGeneration_;
    const auto id = nextRefreshId_++;
    setRefreshing(true);

    using Reply = TessikAPI::MeResponse;
    // The token travels along only so that the log can mask it; whether the answer counts is
    // judged by the generation.
    auto finished = [this, id, generation, token,
                     onDone = std::move(onDone)](platform::Result<Reply> result) {
        // Must come before the emptiness check below, or this refresh would count itself as still
        // running and the flag would never fall.
        runningRefreshes_.erase(id);
        // For example, a refresh started at generation 3 is stale once setAccessToken has made it
        // 4: its user or 401 is ignored, yet onDone still runs.
        const bool current = generation == tokenGeneration_;
        if (result.ok()) {
            if (current) setUser(result.value().user);
        } else {
            try {
                std::rethrow_exception(result.error());
            } catch (const TessikAPI::APIError& error) {
                if (error.kind == TessikAPI::APIError::Kind::unauthorized) {
                    // A 401 for a token that has since been replaced says nothing about the
                    // new one.
                    if (current) logout();
                } else {
                    logRefreshFailure(error.description(), token);
                }
            } catch (...) {
                logRefreshFailure(describe(std::current_exception()), token);
            }
        }
        // With two refreshes overlapping, the first to end leaves the other's entry in the map, so
        // the flag stays true until that one ends too.
        if (runningRefreshes_.empty()) setRefreshing(false);
        if (onDone) onDone();
    };
    runningRefreshes_.emplace(id, platform::background().run(
                                      [token](const platform::CancelToken& cancel) {
                                          return TessikAPI::get<Reply>("/api/me", token, cancel);
                                      },
                                      liveness_.guard(std::move(finished))));
}

void AccountStore::logout() {
    AnalyticsService::shared().track("logout");
    // This also bumps the generation, so a second refresh that comes back with a 401 is stale and
    // does not log out again.
    setAccessToken(std::nullopt);
    setUser(std::nullopt);
}

}  // namespace drav
