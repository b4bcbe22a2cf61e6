/*
 * Turns the kind of a recorder failure into its Russian message; only createFailed adds the
 * detail, the others ignore it.
 */
#include "core/AudioRecorderError.h"

namespace drav {

std::string AudioRecorderError::description() const {
    switch (kind) {
        case Kind::createFailed:
            return "Не удалось начать запись: " + detail;
        case Kind::alreadyRecording:
            return "Запись уже идёт.";
        case Kind::notRecording:
            return "Запись не запущена.";
    }
    return {};
}

}  // namespace drav
