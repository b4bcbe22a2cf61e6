#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace drav {

// How an import of the previous application's export ended.
struct MigrationOutcome {
    enum class Kind {
        imported,            // everything applied, the export deleted
        historyCopyFailed,   // settings, token and device id applied; the export kept
        unreadable,          // the export exists but could not be read; nothing applied
        unsupportedVersion,  // a newer format; nothing applied, the export kept
        noExport,            // no export at the time of the import
    };

    Kind kind = Kind::noExport;
    // historyCopyFailed: the error's description; unreadable: the fixed text.
    std::string text;
    // unsupportedVersion: the version found and the one we read.
    std::int64_t foundVersion = 0;
    std::int64_t supportedVersion = 0;

    static MigrationOutcome imported() { return {Kind::imported, {}}; }
    static MigrationOutcome historyCopyFailed(std::string description) {
        return {Kind::historyCopyFailed, std::move(description)};
    }
    static MigrationOutcome unreadable(std::string text) {
        return {Kind::unreadable, std::move(text)};
    }
    static MigrationOutcome unsupportedVersion(std::int64_t found, std::int64_t supported) {
        return {Kind::unsupportedVersion, {}, found, supported};
    }
    static MigrationOutcome noExport() { return {Kind::noExport, {}}; }

    bool operator==(const MigrationOutcome&) const = default;
};

}  // namespace drav
