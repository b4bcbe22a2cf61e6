#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/RawValue.h"

namespace drav {

// What the user said they dictate for; the onboarding shows one tile per case in this order.
enum class UseCase { ai, writing, messengers, docs };

inline constexpr std::array<UseCase, 4> allUseCases{UseCase::ai, UseCase::writing,
                                                    UseCase::messengers, UseCase::docs};

std::string_view rawValue(UseCase useCase);
template <>
std::optional<UseCase> fromRaw<UseCase>(std::string_view raw);

// JSON: the bare raw string; reading refuses anything else (JsonError).
void to_json(platform::json::Value& json, UseCase useCase);
void from_json(const platform::json::Value& json, UseCase& useCase);

}  // namespace drav
