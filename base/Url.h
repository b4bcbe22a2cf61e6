#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav::platform {

// Escapes every byte but the unreserved characters (A-Z, a-z, 0-9, "-", ".", "_", "~") as %XX.
// "+" is escaped too: many servers read a bare "+" in a query as a space.
std::string percentEncoded(std::string_view text);

struct QueryItem {
    std::string name;
    std::optional<std::string> value;  // absent for an item without "="

    bool operator==(const QueryItem&) const = default;
};

// The items of the URL's query (between the first "?" and "#"), in order, names and values
// percent-decoded ("+" stays "+"; a malformed escape stays as written). Empty without a query.
std::vector<QueryItem> queryItems(std::string_view url);

// The scheme of an absolute URL in lower case ("HTTPS://x" gives "https"); absent when the text
// does not start with a scheme followed by ":".
std::optional<std::string> urlScheme(std::string_view url);

}  // namespace drav::platform
