#pragma once

#include <cstddef>
#include <string>

namespace drav::test {

// Hostile JSON shapes, for the decoder's tests and benchmarks: what used to take time quadratic
// in the count of objects or keys, and the most values per byte.
std::string objectsInAnIgnoredKey(std::size_t count);
std::string keysInOneObject(std::size_t count);
std::string zerosInOneArray(std::size_t count);

}  // namespace drav::test
