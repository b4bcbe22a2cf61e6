#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/RawValue.h"

namespace drav {

// The main window's sections, in the order of its tabs; the raw value is also the analytics form.
enum class MainSection { home, insights, account, settings };

inline constexpr std::array<MainSection, 4> allMainSections{
    MainSection::home, MainSection::insights, MainSection::account, MainSection::settings};

std::string_view rawValue(MainSection section);
template <>
std::optional<MainSection> fromRaw<MainSection>(std::string_view raw);

}  // namespace drav
