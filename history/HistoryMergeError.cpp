/*
 * Builds the Russian text for each kind of failed merge, adding the detail to two of the four
 * kinds.
 */
#include "history/HistoryMergeError.h"

#include <utility>

namespace drav {

HistoryMergeError::HistoryMergeError(Kind kind, std::string detail)
    : kind(kind), detail(std::move(detail)) {}

std::string HistoryMergeError::description() const {
    // Detail "disk I/O error" follows a colon and gets no full stop; an empty detail leaves just
    // the text and a full stop.
    const auto withDetail = [this](std::string text) {
        return detail.empty() ? text + "." : text + ": " + detail;
    };
    switch (kind) {
        case Kind::historyUnavailable:
            return "История недоступна в этой сессии.";
        case Kind::cannotOpen:
            return withDetail("Не удалось открыть файл истории");
        case Kind::notAHistory:
            return "В файле нет истории диктовок.";
        case Kind::failed:
            return withDetail("Не удалось перенести историю");
    }
    return withDetail("Не удалось перенести историю");
}

}  // namespace drav
