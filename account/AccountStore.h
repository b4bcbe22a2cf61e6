#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "account/TessikAPIMessages.h"
#include "base/CancelToken.h"
#include "base/Liveness.h"
#include "base/Signal.h"

namespace drav {

class YandexSignIn;

// The signed-in account: the bearer token (kept in the user defaults under
// "tessik_access_token"), the user record (in memory only) and whether a refresh of that record
// is running. Signed in means both a token and a user record. Lives on the main queue; the one
// network call, GET "/api/me", runs on a worker and its answer comes back here.
//
// Observation: objectWillChange fires before any published value changes (AppState re-announces
// it); each property's `changed` signal then carries the new value.
class AccountStore {
public:
    // Loads the stored token; starts no request.
    AccountStore();
    // Cancels the refreshes still running; their answers are dropped.
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    platform::Signal<> objectWillChange;

    const platform::Published<std::optional<std::string>>& accessToken() const {
        return accessToken_;
    }
    // Stores the token at once (absent removes the key). Every assignment, also of the same
    // token, makes the answers of refreshes started before it stale.
    void setAccessToken(std::optional<std::string> token);
    const platform::Published<std::optional<TessikAPI::UserDTO>>& user() const { return user_; }
    // True from the start of a refresh until the last running refresh has ended.
    const platform::Published<bool>& isRefreshing() const { return isRefreshing_; }

    bool isSignedIn() const { return accessToken_.get() && user_.get(); }

    // The token first (stored), then the user.
    void signIn(std::string token, TessikAPI::UserDTO user);
    // Stores the token and posts a refresh to the main queue; the user stays until the refresh
    // replaces it or a 401 signs out.
    void setTokenAndRefresh(std::string token);
    // Starts reloading the user from "/api/me" and returns at once; without a token it does
    // nothing. A 401 signs out, other failures are logged. The answer is applied only while the
    // token is still the one the refresh was started with. `onDone` runs on the main queue when
    // this refresh has ended (at once without a token), unless the store is gone by then.
    void refresh(std::function<void()> onDone = {});
    // Sends "logout" while the token is still present, then clears the token and the user.
    void logout();

    // The Yandex sign-in into this account, whichever form started it.
    YandexSignIn& yandexSignIn() { return *yandexSignIn_; }

private:
    void setUser(std::optional<TessikAPI::UserDTO> user);
    void setRefreshing(bool refreshing);

    platform::Published<std::optional<std::string>> accessToken_;
    platform::Published<std::optional<TessikAPI::UserDTO>> user_;
    platform::Published<bool> isRefreshing_{false};
    // Bumped on every token assignment: a refresh applies its answer only when it still matches.
    std::uint64_t tokenGeneration_ = 0;
    std::uint64_t nextRefreshId_ = 0;
    std::map<std::uint64_t, platform::CancelToken> runningRefreshes_;
    platform::Liveness liveness_;
    std::unique_ptr<YandexSignIn> yandexSignIn_;
};

}  // namespace drav
