/*
 * Builds the typed failures of a chat call and words them in Russian. Each factory sets the kind
 * and only the fields that kind uses, leaving the others at their defaults, and description()
 * composes the text on demand from those stored values.
 */
#include "speech/OpenRouterError.h"

#include "platform/Endpoints.h"
#include "base/Text.h"

namespace drav {

OpenRouterError OpenRouterError::badResponse(int status, std::string body) {
    OpenRouterError error(Kind::badResponse);
    error.status = status;
    error.body = std::move(body);
    return error;
}

OpenRouterError OpenRouterError::invalidModel(std::string name) {
    OpenRouterError error(Kind::invalidModel);
    error.name = std::move(name);
    return error;
}

OpenRouterError OpenRouterError::missingApiKey() {
    return OpenRouterError(Kind::missingApiKey);
}

OpenRouterError OpenRouterError::decodingFailed() {
    return OpenRouterError(Kind::decodingFailed);
}

OpenRouterError OpenRouterError::noContent() {
    return OpenRouterError(Kind::noContent);
}

std::string OpenRouterError::description() const {
    switch (kind) {
        case Kind::badResponse:
            // Repair comes before the cut, so the 300-character limit is applied to well-formed
            // text. Status 502 with body "Bad gateway" reads "OpenRouter ответил 502: Bad
            // gateway".
            return "OpenRouter ответил " + std::to_string(status) + ": " +
                   platform::firstCharacters(platform::repairUtf8(body), 300);
        case Kind::invalidModel:
            // The user looks the name up on the real model list, wherever this build talks to.
            return "Модель «" + platform::repairUtf8(name) + "» не найдена в OpenRouter. " +
                   "Проверь имя на " + platform::Endpoints::defaults().openRouter.host() +
                   "/models или очисти поле «Своя модель» в Настройках.";
        case Kind::missingApiKey:
            return "Не задан API-ключ OpenRouter. Открой Настройки и добавь его.";
        case Kind::decodingFailed:
            return "Не удалось распарсить ответ OpenRouter.";
        case Kind::noContent:
            return "OpenRouter вернул пустой ответ.";
    }
    // Reached only when kind holds a value outside the enumeration; a case above returns for every
    // named kind.
    return "OpenRouter вернул пустой ответ.";
}

}  // namespace drav
