/*
 * Maps each use case to its raw string and back; the JSON functions go through the same strings,
 * so changing one would orphan values already stored under it.
 */
#include "core/UseCase.h"

#include <string>

namespace drav {

std::string_view rawValue(UseCase useCase) {
    switch (useCase) {
        case UseCase::ai:
            return "ai";
        case UseCase::writing:
            return "writing";
        case UseCase::messengers:
            return "messengers";
        case UseCase::docs:
            return "docs";
    }
    return "ai";
}

template <>
std::optional<UseCase> fromRaw<UseCase>(std::string_view raw) {
    // The match is exact, case included: "docs" is found, "Docs" gives nullopt.
    for (const auto useCase : allUseCases)
        if (rawValue(useCase) == raw) return useCase;
    return std::nullopt;
}

void to_json(platform::json::Value& json, UseCase useCase) {
    json = std::string(rawValue(useCase));
}

void from_json(const platform::json::Value& json, UseCase& useCase) {
    useCase = enumFromJson<UseCase>(json);
}

}  // namespace drav
