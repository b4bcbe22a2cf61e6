/*
 * Reduces http and https URLs to a normalized scheme, host and port with libcurl's URL parser.
 * Both public factories go through read and differ only in whether it refuses extra parts.
 * Lowercasing and filling in the port happen there, so member-wise comparison is enough for
 * equality.
 */
#include "platform/Origin.h"

#include <curl/curl.h>

#include <memory>

namespace drav::platform {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// libcurl allocates the text, so it is copied and then released with curl_free; none when the URL
// lacks the part.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string result(text);
    curl_free(text);
    return result;
}

std::string lowercasedAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

Origin::Origin(std::string scheme, std::string host, int port)
    : scheme_(std::move(scheme)), host_(std::move(host)), port_(port) {}

std::optional<Origin> Origin::of(std::string_view url) {
    return read(url, false);
}

std::optional<Origin> Origin::parse(std::string_view text) {
    return read(text, true);
}

std::optional<Origin> Origin::read(std::string_view url, bool bare) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed) return std::nullopt;
    // No default scheme: "example.com/x" is not an address we were given on purpose.
    if (curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    const auto scheme = part(parsed.get(), CURLUPART_SCHEME);
    const auto host = part(parsed.get(), CURLUPART_HOST);
    // The flag makes libcurl supply the scheme's port when the URL names none, such as 443 for
    // https.
    const auto port = part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port || host->empty()) return std::nullopt;
    // An absent path counts as "/", so a trailing slash passes while "/x" is refused.
    if (bare && (part(parsed.get(), CURLUPART_PATH).value_or("/") != "/" ||
                 part(parsed.get(), CURLUPART_QUERY) || part(parsed.get(), CURLUPART_FRAGMENT) ||
                 part(parsed.get(), CURLUPART_USER))) {
        return std::nullopt;
    }
    const std::string lowerScheme = lowercasedAscii(*scheme);
    if (lowerScheme != "http" && lowerScheme != "https") return std::nullopt;
    return Origin(lowerScheme, lowercasedAscii(*host), std::stoi(*port));
}

std::string Origin::text() const {
    // Port 443 is left out for https but written as ":443" for http.
    const int defaultPort = scheme_ == "https" ? 443 : 80;
    std::string result = scheme_ + "://" + host_;
    if (port_ != defaultPort) result += ":" + std::to_string(port_);
    return result;
}

std::string Origin::url(std::string_view path) const {
    return text() + std::string(path);
}

bool sameOrigin(std::string_view first, std::string_view second) {
    const auto a = Origin::of(first);
    const auto b = Origin::of(second);
    // Two URLs that fail to parse do not share an origin, even when their text is equal.
    return a && b && *a == *b;
}

}  // namespace drav::platform
