/*
 * Turns the reason why autostart was not set up into a Russian message, with the program's path
 * when it runs from a build tree.
 */
#include "platform/LoginItem.h"

#include <utility>

namespace drav::platform {

LoginItemError::LoginItemError(Kind kind, std::filesystem::path program)
    : kind(kind), program(std::move(program)) {}

std::string LoginItemError::description() const {
    switch (kind) {
        case Kind::programNotFound:
            return "Не удалось определить путь к программе для автозапуска";
        case Kind::runningFromBuildTree:
            return "Программа запущена из каталога сборки («" + program.string() +
                   "»), автозапуск не настроен";
    }
    // Reached only by a kind outside the enumerators.
    return "Автозапуск не настроен";
}

}  // namespace drav::platform
