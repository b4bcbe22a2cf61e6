#pragma once

#include <filesystem>
#include <string>

#include "base/AppError.h"

namespace drav::platform {

// Whether this program starts when the user logs in.
class LoginItem {
public:
    enum class Status {
        notRegistered,
        enabled,
        // An entry of ours exists but will not start this program as it is: the desktop turned it
        // off, or it names another copy of the program. Registering again repairs it.
        requiresApproval,
        // The registration cannot be read.
        notFound,
    };

    virtual ~LoginItem() = default;
    virtual Status status() const = 0;
    // Both throw AppError when the system refuses.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

class LoginItemError : public AppError {
public:
    enum class Kind { programNotFound, runningFromBuildTree };

    LoginItemError(Kind kind, std::filesystem::path program);
    std::string description() const override;

    Kind kind;
    std::filesystem::path program;
};

}  // namespace drav::platform
