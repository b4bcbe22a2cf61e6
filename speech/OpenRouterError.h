#pragma once

#include <string>

#include "base/AppError.h"

namespace drav {

// What went wrong in a chat call, apart from transport failures (those come as HttpError).
class OpenRouterError : public AppError {
public:
    enum class Kind { badResponse, invalidModel, missingApiKey, decodingFailed, noContent };

    static OpenRouterError badResponse(int status, std::string body);
    static OpenRouterError invalidModel(std::string name);
    static OpenRouterError missingApiKey();
    static OpenRouterError decodingFailed();
    static OpenRouterError noContent();

    std::string description() const override;

    Kind kind;
    int status = 0;    // badResponse: the HTTP status, -1 when there was none
    std::string body;  // badResponse: the whole body; only its display is shortened
    std::string name;  // invalidModel: the model identifier that was sent

private:
    explicit OpenRouterError(Kind kind) : kind(kind) {}
};

}  // namespace drav
