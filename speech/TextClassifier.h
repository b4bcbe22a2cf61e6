#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/CancelToken.h"
#include "speech/OpenRouterService.h"
#include "speech/TextCategory.h"

namespace drav {

// Files a dictation under one of the eight categories with one small chat call. Never fails:
// short texts, errors and unexpected replies all give "other".
class TextClassifier {
public:
    // The system message: asks for exactly one category word.
    static const std::string prompt;
    static constexpr std::size_t minimumWords = 8;

    TextClassifier(std::shared_ptr<const OpenRouterService> service, std::string model);

    // Blocks a worker for the request; texts under eight words make none.
    TextCategory classify(const std::string& text, const platform::CancelToken& cancel) const;

    const std::shared_ptr<const OpenRouterService> service;
    const std::string model;
};

}  // namespace drav
