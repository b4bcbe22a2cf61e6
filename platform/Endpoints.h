#pragma once

#include "platform/Origin.h"

namespace drav::platform {

// Where the outside services live. Each origin can be replaced through an environment variable
// (tests point them at loopback servers):
//   DRAV_WEB_HOST         the maker's web host: account API, analytics, "/models/", the "main"
//                         backend host
//   DRAV_SPEECH_HOST      the maker's speech host: the "stt" backend host, health, recommendations
//   DRAV_OPENROUTER_HOST  the OpenRouter API host
//   DRAV_YANDEX_OAUTH_HOST  the Yandex OAuth host, whose "/authorize" page starts a Yandex sign-in
// A value must be a bare http(s) origin such as "http://127.0.0.1:8080"; any other value is
// ignored with a log line and the default stays.
struct Endpoints {
    Origin web;
    Origin speech;
    Origin openRouter;
    Origin yandexOAuth;

    static Endpoints defaults();
    // The defaults with the environment's replacements, read at each call.
    static Endpoints fromEnvironment();
};

// The user name of the maker's Telegram bot that delivers sign-in codes, shown until the account
// service names the bot in its reply.
inline constexpr const char* defaultTelegramBotUsername = "dravik_bot";

}  // namespace drav::platform
