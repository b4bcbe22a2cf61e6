/*
 * Builds JSON texts of a chosen size by plain appending, with no JSON library involved.
 */
#include "tests/support/JsonShapes.h"

namespace drav::test {

std::string objectsInAnIgnoredKey(std::size_t count) {
    std::string text = R"({"choices":[],"ignored":[)";
    // The comma goes before each object but the first: a count of 2 gives {"a":1},{"a":1} inside
    // the array.
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? R"({"a":1})" : R"(,{"a":1})";
    return text + "]}";
}

std::string keysInOneObject(std::size_t count) {
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i) {
        // A count of 2 gives {"k0":0,"k1":1}, so no key repeats.
        text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

std::string zerosInOneArray(std::size_t count) {
    std::string text = "[0";
    for (std::size_t i = 1; i < count; ++i) text += ",0";
    return text + "]";
}

}  // namespace drav::test
