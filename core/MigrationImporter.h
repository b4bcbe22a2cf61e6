#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/MigrationOutcome.h"
#include "core/MigrationPayload.h"

namespace drav {

class AccountStore;
class HistoryStore;
class SettingsStore;

// Takes over what the previous application ("Tessik 1.0.2") exported: settings, sign-in token,
// device id, spend counters and history. Runs once at launch, on the main thread, before anything
// else reads the settings; its alerts are modal. It keeps no state: the export file is its only
// memory, so an import that did not finish is offered again at the next launch.
class MigrationImporter {
public:
    // Exports larger than this are refused unread.
    static constexpr std::uintmax_t maxExportBytes = 1024 * 1024;
    static constexpr const char* unreadableText = "не удалось распарсить migrate-drav.json";

    MigrationImporter(SettingsStore& settings, HistoryStore& history, AccountStore& account);

    // When an export exists: asks whether to take it over, then imports it or deletes it.
    void offerIfAvailable();
    // Imports and tells the user how it went.
    void runImport();
    // Reads, checks and applies the export.
    MigrationOutcome importPayload();
    // Writes the snapshot into the settings store (each value through its setter, so it is
    // stored and has its setter's effects) and the standard user defaults.
    void applySettings(const MigrationPayload::SettingsSnapshot& snapshot);
    // Adds the rows of the previous application's history database that we lack. A path naming
    // no file merges nothing; returns the number of rows added. Throws HistoryMergeError.
    std::int64_t mergeHistoryDatabase(const std::string& sourcePath);

    // "Tessik/migrate-drav.json" beside our data folder.
    static std::filesystem::path exportFileURL();
    // Where an unreadable export is set aside: the only copy of the user's token may be in it.
    static std::filesystem::path setAsideFileURL();

private:
    SettingsStore& settings_;
    HistoryStore& history_;
    AccountStore& account_;
};

}  // namespace drav
