#pragma once

#include <string>

#include "base/AppError.h"

namespace drav {

// A failure the coordinator raises itself, with a numeric code of the "Dravik" domain and the
// Russian message the user sees.
class DravikError : public AppError {
public:
    // A cloud preset needs the account, and nobody is signed in.
    static constexpr int notSignedIn = 4;
    // The local preset's model file is not there.
    static constexpr int localModelMissing = -101;

    DravikError(int code, std::string message) : code(code), message(std::move(message)) {}
    std::string description() const override { return message; }

    static DravikError signInRequired();
    static DravikError localModelNotDownloaded();

    int code;
    std::string message;
};

}  // namespace drav
