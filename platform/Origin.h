#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drav::platform {

// The scheme, host and port of an http(s) URL: what decides whether two addresses belong to the
// same server. Hosts compare without regard to case and an absent port is the scheme's default,
// so "HTTPS://Example.com" and "https://example.com:443/x" are one origin.
class Origin {
public:
    // The origin of any absolute http or https URL; absent for anything else.
    static std::optional<Origin> of(std::string_view url);
    // A bare origin such as "https://example.com:8443" (a trailing "/" is allowed); absent when
    // the text carries a path, query, fragment or user name, or is no http(s) URL.
    static std::optional<Origin> parse(std::string_view text);

    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    int port() const { return port_; }

    // "scheme://host[:port]", the port left out when it is the default; no trailing slash.
    std::string text() const;
    // text() followed by `path`, which starts with "/".
    std::string url(std::string_view path) const;

    friend bool operator==(const Origin&, const Origin&) = default;

private:
    Origin(std::string scheme, std::string host, int port);
    static std::optional<Origin> read(std::string_view url, bool bare);

    std::string scheme_;
    std::string host_;
    int port_ = 0;
};

// Whether both URLs parse and have the same origin.
bool sameOrigin(std::string_view first, std::string_view second);

}  // namespace drav::platform
