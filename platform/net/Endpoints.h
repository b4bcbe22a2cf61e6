#pragma once

#include "platform/net/Origin.h"

namespace drav::platform {

// Where the outside services live. Each origin can be replaced through an environment variable
// (tests point them at loopback servers):
//   DRAV_WEB_HOST         the maker's web host: account API, analytics, "/models/", the "main"
//                         backend host
//   DRAV_SPEECH_HOST      the maker's speech host: the "stt" backend host, health, recommendations
//   DRAV_OPENROUTER_HOST  the OpenRouter API host
// A value must be a bare http(s) origin such as "http://127.0.0.1:8080"; any other value is
// ignored with a log line and the default stays.
struct Endpoints {
    Origin web;
    Origin speech;
    Origin openRouter;

    static Endpoints defaults();
    // The defaults with the environment's replacements, read at each call.
    static Endpoints fromEnvironment();
};

}  // namespace drav::platform
