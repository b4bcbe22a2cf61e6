#pragma once

#include <string>

#include "base/AppError.h"

namespace drav {

// Why another history file could not be merged into ours.
class HistoryMergeError : public AppError {
public:
    enum class Kind {
        historyUnavailable,  // our own database is not open in this session
        cannotOpen,          // missing, unreadable, a folder, or no SQLite database
        notAHistory,         // a database without an "entries" table of our layout
        failed,              // reading it or writing ours failed; nothing was merged
    };

    HistoryMergeError(Kind kind, std::string detail = {});
    std::string description() const override;

    Kind kind;
    std::string detail;  // SQLite's text where there is one
};

}  // namespace drav
