/*
 * Takes an export file of settings, token, device id and history into this application's stores.
 * offerIfAvailable asks the user, runImport turns the result into an alert, and importPayload does
 * the work between them. All parsing comes before the first write, so an unreadable or newer
 * export changes no setting; after that the settings, token, device id and history are applied in
 * turn. The export is deleted only when an import has run to its end or when the user declines,
 * and its presence is what makes the next launch ask again.
 */
#include "core/MigrationImporter.h"

#include <set>
#include <string_view>

#include "account/AccountStore.h"
#include "core/SettingsStore.h"
#include "core/UseCase.h"
#include "history/HistoryStore.h"
#include "platform/Alerts.h"
#include "base/AppError.h"
#include "platform/Files.h"
#include "base/Log.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/UserDefaults.h"
#include "speech/PipelinePreset.h"

namespace drav {
namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
using Alert = platform::Alerts::Alert;

constexpr const char* deviceIdKey = "tessik_device_id";
constexpr const char* firstLaunchDateKey = "first_launch_date";

bool fileExists(const fs::path& path) {
    // The error_code form does not throw: a path that cannot be examined counts as absent.
    std::error_code error;
    return fs::exists(path, error);
}

void removeIgnoringFailure(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// The export's text, or nothing when it is no regular file, is too large or cannot be read: a
// pipe or a device at that path is refused before it is opened, so it cannot block the launch.
std::optional<std::string> readExport(const fs::path& path) {
    try {
        return platform::readFile(path, MigrationImporter::maxExportBytes);
    } catch (const platform::FileError& error) {
        // A missing file goes unlogged, because importPayload looks for it again and then answers
        // noExport.
        if (error.kind != platform::FileError::Kind::notFound)
            platform::log().error("Migration: cannot read the export: " + error.description());
        return std::nullopt;
    }
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, two bytes in UTF-8). A token holding
// one could break the header it is sent in; such a token is not one the server ever issued.
bool hasControlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        // U+0085 arrives as C2 85 and is caught, while C2 A0, the no-break space, passes. A C2 as
        // the last byte has no successor to read, so it is skipped.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

Alert resultAlert(std::string message, std::string informative, std::string button = "OK") {
    Alert alert;
    alert.messageText = std::move(message);
    alert.informativeText = std::move(informative);
    alert.buttons = {std::move(button)};
    return alert;
}

}  // namespace

MigrationImporter::MigrationImporter(SettingsStore& settings, HistoryStore& history,
                                     AccountStore& account)
    : settings_(settings), history_(history), account_(account) {}

fs::path MigrationImporter::exportFileURL() {
    return platform::paths().previousApplicationDirectory() / "migrate-drav.json";
}

fs::path MigrationImporter::setAsideFileURL() {
    return platform::paths().previousApplicationDirectory() / "migrate-drav.json.bad";
}

void MigrationImporter::offerIfAvailable() {
    if (!fileExists(exportFileURL())) return;
    Alert offer;
    offer.messageText = "Нашли вашу Tessik-установку";
    offer.informativeText =
        "Перенесём историю, баланс, настройки и хоткей. Tessik можно будет удалить вручную в "
        "Finder.";
    offer.buttons = {"Перенести и продолжить", "Начать с нуля"};
    offer.defaultButton = 0;
    offer.activateApplication = true;
    // Index 0 is the first button, the transfer. Every other answer deletes the export, so the
    // offer does not come back unless the removal fails.
    if (platform::alerts().runModal(offer).button == 0) {
        runImport();
    } else {
        removeIgnoringFailure(exportFileURL());
    }
}

void MigrationImporter::runImport() {
    const MigrationOutcome outcome = importPayload();
    auto& log = platform::log();
    Alert alert;
    switch (outcome.kind) {
        case MigrationOutcome::Kind::imported:
            alert = resultAlert("Перенесли",
                                "История, аккаунт и настройки на месте. Старый Tessik можно "
                                "удалить из Applications.");
            break;
        // The export is still in place here, so the next launch offers the import again.
        case MigrationOutcome::Kind::historyCopyFailed:
            log.error("Migration: history copy failed: " + outcome.text);
            alert = resultAlert("Аккаунт и настройки перенесены",
                                "Историю не удалось скопировать (" + outcome.text +
                                    "), но аккаунт и настройки на месте.");
            break;
        case MigrationOutcome::Kind::unreadable:
            log.error("Migration: " + outcome.text);
            // Set aside rather than deleted: it may hold the only copy of the user's token.
            try {
                // Once moved, the file is no longer at exportFileURL and offerIfAvailable stays
                // silent; after a failed move it is offered again.
                platform::moveFile(exportFileURL(), setAsideFileURL());
            } catch (const platform::FileError& error) {
                log.error("Migration: could not set the export aside: " + error.description());
            }
            alert = resultAlert("Не получилось перенести",
                                "Файл переноса повреждён: " + outcome.text, "Начать с нуля");
            break;
        case MigrationOutcome::Kind::unsupportedVersion:
            alert = resultAlert("Не получилось перенести",
                                "У вас более новый формат экспорта (v" +
                                    std::to_string(outcome.foundVersion) + ", мы поддерживаем v" +
                                    std::to_string(outcome.supportedVersion) +
                                    "). Обновите Dravik до последней версии.");
            break;
        case MigrationOutcome::Kind::noExport:
            // The file went away between the offer and the import: there is nothing to tell, so no
            // alert is shown.
            return;
    }
    platform::alerts().runModal(alert);
}

MigrationOutcome MigrationImporter::importPayload() {
    const fs::path path = exportFileURL();
    std::optional<MigrationPayload> payload;
    if (fileExists(path)) {
        // Why it could not be read is not logged: the outcome's text says all we tell.
        try {
            // An unreadable file, broken JSON and a missing key all leave payload empty and meet
            // at the check after this block.
            if (const auto text = readExport(path)) {
                const json::Value document = json::parse(*text);
                // The version first: a newer format may have changed every other key.
                const auto version = MigrationPayload::versionOf(document);
                // With version 2 against the supported 1 the import stops here, before fromJson
                // could fail on a changed key and have the file called damaged.
                if (version > MigrationPayload::supportedVersion)
                    return MigrationOutcome::unsupportedVersion(version,
                                                                MigrationPayload::supportedVersion);
                payload = MigrationPayload::fromJson(document);
            }
        } catch (const json::JsonError&) {
        }
    }
    // The file is looked up once more, to tell an export that could not be read from one that is
    // not there.
    if (!payload)
        return fileExists(path) ? MigrationOutcome::unreadable(unreadableText)
                                : MigrationOutcome::noExport();

    // First write of the import: each return above leaves the stores as they were.
    applySettings(payload->settings);

    if (payload->bearerToken && !payload->bearerToken->empty()) {
        // A refused token does not end the import; device id and history are still taken over.
        if (hasControlCharacters(*payload->bearerToken)) {
            platform::log().error(
                "Migration: the bearer token holds control characters; not applied");
        } else {
            account_.setTokenAndRefresh(*payload->bearerToken);
        }
    }

    if (payload->deviceId && !payload->deviceId->empty())
        platform::userDefaults().setString(deviceIdKey, *payload->deviceId);

    // History comes last because it is the step that can return early: the export then stays, and
    // a repeated import writes the same settings again and adds the rows still missing.
    if (payload->historyDBPath) {
        try {
            mergeHistoryDatabase(*payload->historyDBPath);
        } catch (const AppError& error) {
            platform::log().error("Migration: history copy failed: " + error.description());
            return MigrationOutcome::historyCopyFailed(error.description());
        }
    }

    removeIgnoringFailure(path);
    platform::log().info("Migration: imported settings + bearer + history from Tessik 1.0.2");
    return MigrationOutcome::imported();
}

void MigrationImporter::applySettings(const MigrationPayload::SettingsSnapshot& snapshot) {
    settings_.setUseFnHotkey(snapshot.useFnHotkey);
    settings_.setUseEmbeddedKey(snapshot.useEmbeddedKey);
    // A name this application does not know leaves the current preset alone.
    if (const auto preset = fromRaw<PipelinePreset>(snapshot.preset)) settings_.setPreset(*preset);
    std::set<UseCase> useCases;
    // Unknown names are skipped and repeated ones collapse in the set. The setter is called even
    // when nothing remains, so the stored selection is replaced, not extended.
    for (const auto& raw : snapshot.useCases)
        if (const auto useCase = fromRaw<UseCase>(raw)) useCases.insert(*useCase);
    settings_.setUseCases(std::move(useCases));
    settings_.setCustomModelId(snapshot.customModelId);
    settings_.setShowInDock(snapshot.showInDock);
    settings_.setLaunchAtLogin(snapshot.launchAtLogin);
    if (const auto behavior = fromRaw<SettingsStore::CmdQBehavior>(snapshot.cmdQBehavior))
        settings_.setCmdQBehavior(*behavior);
    settings_.setOnboardingCompleted(snapshot.onboardingCompleted);
    // An export without this date keeps the one already stored.
    if (snapshot.firstLaunchDate)
        platform::userDefaults().setDate(firstLaunchDateKey, *snapshot.firstLaunchDate);
    // Through the store, so the next dictation adds to these totals instead of writing the
    // store's older ones over them.
    settings_.storeTotalSpentUSD(snapshot.totalSpentUSD);
    settings_.storeTotalRequests(snapshot.totalRequests);
    if (snapshot.lastRequestAt) settings_.storeLastRequestAt(*snapshot.lastRequestAt);
}

std::int64_t MigrationImporter::mergeHistoryDatabase(const std::string& sourcePath) {
    // No path or no file is a merge of zero rows, not a failure, so the import can still end as
    // imported.
    if (sourcePath.empty() || !fileExists(sourcePath)) return 0;
    const std::int64_t added = history_.mergeFrom(sourcePath);
    platform::log().info("Migration: merged " + std::to_string(added) + " history entries");
    return added;
}

}  // namespace drav
