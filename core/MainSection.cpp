/*
 * Turns the main window's sections into raw strings and back; the reverse lookup tries the forward
 * one on each listed section, so both share one table.
 */
#include "core/MainSection.h"

namespace drav {

std::string_view rawValue(MainSection section) {
    switch (section) {
        case MainSection::home:
            return "home";
        case MainSection::insights:
            return "insights";
        case MainSection::account:
            return "account";
        case MainSection::settings:
            return "settings";
    }
    // Reached only when the value is none of the enumerators.
    return "home";
}

template <>
std::optional<MainSection> fromRaw<MainSection>(std::string_view raw) {
    for (const auto section : allMainSections)
        if (rawValue(section) == raw) return section;
    return std::nullopt;
}

}  // namespace drav
