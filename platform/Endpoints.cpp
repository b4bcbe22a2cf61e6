/*
 * Builds the set of service origins in two steps: the built-in defaults first, then each one
 * replaced if its environment variable holds a value that parses. A variable that is unset or
 * rejected leaves the default as it was.
 */
#include "platform/Endpoints.h"

#include <cstdlib>
#include <string>

#include "base/Log.h"
#include "platform/Platform.h"
#include "base/Text.h"

namespace drav::platform {
namespace {

// Dereferences the parse result unchecked, so it is only for literals known to be valid origins.
Origin known(const char* text) {
    return *Origin::parse(text);
}

void override(Origin& origin, const char* variable) {
    const char* value = std::getenv(variable);
    if (!value) return;
    if (auto parsed = Origin::parse(value)) {
        origin = *parsed;
        return;
    }
    // This may run before a platform with a log is installed; the bad value is then dropped
    // silently. Environment bytes need not be UTF-8, hence the repair.
    if (Platform::isInstalled() && Platform::current().log) {
        log().error(std::string("Endpoints: ignoring ") + variable + "=" + repairUtf8(value) +
                    ": not an http(s) origin");
    }
}

}  // namespace

Endpoints Endpoints::defaults() {
    return Endpoints{
        .web = known("https://dravik.app"),
        .speech = known("https://stt.dravik.app"),
        .openRouter = known("https://openrouter.ai"),
        .yandexOAuth = known("https://oauth.yandex.ru"),
    };
}

Endpoints Endpoints::fromEnvironment() {
    Endpoints endpoints = defaults();
    override(endpoints.web, "DRAV_WEB_HOST");
    override(endpoints.speech, "DRAV_SPEECH_HOST");
    override(endpoints.openRouter, "DRAV_OPENROUTER_HOST");
    override(endpoints.yandexOAuth, "DRAV_YANDEX_OAUTH_HOST");
    return endpoints;
}

}  // namespace drav::platform
