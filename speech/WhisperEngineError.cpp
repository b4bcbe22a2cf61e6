/*
 * Words each failure kind as a Russian sentence; the two kinds that carry a cause append `detail`
 * after a colon, and the others ignore it.
 */
#include "speech/WhisperEngineError.h"

namespace drav {

std::string WhisperEngineError::description() const {
    switch (kind) {
        case Kind::modelLoadFailed:
            return "Не получилось загрузить модель: " + detail;
        case Kind::audioReadFailed:
            return "Не получилось прочитать аудио: " + detail;
        case Kind::modelNotLoaded:
            return "Локальная модель не загружена";
        case Kind::transcriptionFailed:
            return "Распознавание не удалось";
    }
    return "Распознавание не удалось";
}

}  // namespace drav
