/*
 * Gives a failed request its user-facing text, chosen by kind alone, and looks up reply headers by
 * name.
 */
#include "platform/HttpClient.h"

#include <strings.h>

namespace drav::platform {

HttpError::HttpError(Kind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}

std::string HttpError::description() const {
    switch (kind) {
        case Kind::timedOut:
            return "Превышено время ожидания ответа сервера.";
        case Kind::cannotConnect:
            return "Не удалось подключиться к серверу.";
        case Kind::hostNotFound:
            return "Сервер не найден. Проверь подключение к интернету.";
        case Kind::tls:
            return "Не удалось установить защищённое соединение с сервером.";
        case Kind::cancelled:
            return "Запрос отменён.";
        case Kind::tooLarge:
            return "Ответ сервера слишком большой.";
        case Kind::invalidHeader:
            return "Недопустимый заголовок запроса.";
        case Kind::badUrl:
            return "Недопустимый адрес запроса.";
        case Kind::connectionLost:
            return "Соединение с сервером оборвалось.";
        case Kind::badReply:
            return "Сервер прислал ответ, который не удалось разобрать.";
        case Kind::other:
            break;
    }
    // Reached by `other` and by a value outside the enum, so the text is never empty.
    return "Ошибка сети.";
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // The lengths must match first: strncasecmp stops after key.size() characters, so a stored
        // "Content" would otherwise match a search for "Content-Type". A header present with an
        // empty value returns an empty string, not nullopt.
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), key.size()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace drav::platform
