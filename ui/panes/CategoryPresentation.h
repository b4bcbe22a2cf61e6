#pragma once

#include <QColor>
#include <optional>
#include <string_view>

#include "speech/TextCategory.h"

namespace drav {

// How a category is shown wherever a window names one: its title, symbol and colour. An entry
// without a category is shown as other.
struct CategoryPresentation {
    std::string_view title;
    std::string_view symbol;
    QColor color;

    static CategoryPresentation of(TextCategory category);
    static CategoryPresentation of(const std::optional<TextCategory>& category) {
        return of(category.value_or(TextCategory::other));
    }
};

}  // namespace drav
