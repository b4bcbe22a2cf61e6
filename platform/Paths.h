#pragma once

#include <filesystem>
#include <mutex>
#include <set>

namespace drav::platform {

// Where the application keeps its files. Our own folders are created (mode 0700) when asked for;
// a failure to create one is not reported here, the file operation in it fails instead. One of
// ours that already exists open to others loses its group and other bits the first time it is
// asked for, with a log line; no bit is ever added.
class Paths {
public:
    struct Roots {
        std::filesystem::path dataHome;    // holds "Drav" and the previous application's folder
        std::filesystem::path configHome;  // holds "Drav" with the user defaults
        std::filesystem::path temp;        // recordings in progress
    };

    explicit Paths(Roots roots);
    // $XDG_DATA_HOME (else ~/.local/share), $XDG_CONFIG_HOME (else ~/.config), $TMPDIR (else
    // /tmp); relative values are ignored, as XDG asks.
    static Roots rootsFromEnvironment();

    // "Drav" in the data home: history, insights, the log.
    std::filesystem::path dataDirectory() const;
    // "Drav/audio": recordings kept for a retry.
    std::filesystem::path audioDirectory() const;
    // "Drav/models": local speech models.
    std::filesystem::path modelsDirectory() const;
    // The previous application's "Tessik" folder beside ours; only read, never created.
    std::filesystem::path previousApplicationDirectory() const;
    // "Drav" in the config home.
    std::filesystem::path configDirectory() const;
    std::filesystem::path userDefaultsFile() const;
    // Not created: the system's temp folder.
    std::filesystem::path temporaryDirectory() const;
    // Recordings in progress and the working files of their recovery: "drav-recordings-<uid>" in
    // the temp folder, a folder only the user may enter. When that name is taken by something
    // that is not such a folder of ours, "Drav/recordings" in the data folder instead (said once
    // in the log).
    std::filesystem::path recordingsDirectory() const;

private:
    std::filesystem::path privateFolder(const std::filesystem::path& path) const;
    void narrowOnce(const std::filesystem::path& folder) const;

    Roots roots_;
    mutable std::mutex mutex_;
    mutable std::set<std::filesystem::path> checked_;
    mutable bool recordingsRefusalLogged_ = false;
};

}  // namespace drav::platform
