/*
 * Keeps one desktop entry in the autostart folder in step with the program at program_, and learns
 * the item's state by reading that entry back; nothing is cached between calls. status,
 * registerItem and unregisterItem each begin with adoptOldEntry, so that an entry under the old
 * name is settled before the new name is looked at. execLine and tryExecLine serve both the
 * writing in entryText and the comparing in status, so a change to the escaping turns entries
 * already on disk into ones status no longer accepts.
 */
#include "platform/files/XdgLoginItem.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace drav::platform {
namespace {

constexpr std::string_view deletedSuffix = " (deleted)";

std::filesystem::path thisProgram() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // An empty path means unknown: registerItem then throws programNotFound and status cannot
    // answer enabled.
    if (error) return {};
    // After an upgrade replaced the binary under us, the kernel marks the old name; the new
    // binary at that name is the one to start next time.
    std::string text = path.string();
    // "/opt/drav (deleted)" becomes "/opt/drav"; the space before the bracket is part of the mark.
    if (text.ends_with(deletedSuffix)) text.erase(text.size() - deletedSuffix.size());
    return text;
}

std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // A carriage return is cut only at the end, where a file with CRLF line ends leaves one.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The defaults stand for keys the file lacks: no Hidden line means not hidden, no autostart line
// means not disabled.
struct EntryFields {
    std::string name;
    std::string exec;
    std::string tryExec;
    bool hidden = false;
    bool autostartDisabled = false;
};

// Only the keys of the main group matter; other groups (actions) are skipped.
EntryFields readEntry(std::string_view text) {
    EntryFields fields;
    bool inMainGroup = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = trimSpaces(text.substr(0, end));
        // The last line may lack its newline: find then gives npos and the rest is consumed, which
        // ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || line.starts_with('#') || equals == std::string_view::npos) continue;
        const auto key = trimSpaces(line.substr(0, equals));
        const auto value = trimSpaces(line.substr(equals + 1));
        // Keys are compared whole, so "Name[de]" does not replace Name, and a repeated key keeps
        // its last value. Values stay escaped as the file has them, the form in which status
        // compares them.
        if (key == "Name") fields.name = value;
        if (key == "Exec") fields.exec = value;
        if (key == "TryExec") fields.tryExec = value;
        if (key == "Hidden") fields.hidden = value == "true";
        if (key == "X-GNOME-Autostart-enabled") fields.autostartDisabled = value == "false";
    }
    return fields;
}

// A desktop entry file's string escapes.
std::string escaped(const std::string& text) {
    std::string line;
    for (const char c : text) {
        switch (c) {
            case '\\':
                line += "\\\\";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\t':
                line += "\\t";
                break;
            case '\r':
                line += "\\r";
                break;
            default:
                line += c;
        }
    }
    return line;
}

}  // namespace

XdgLoginItem::XdgLoginItem() : XdgLoginItem(thisProgram()) {}

XdgLoginItem::XdgLoginItem(std::filesystem::path program)
    : program_(std::move(program)),
      entryFile_(Paths::rootsFromEnvironment().configHome / "autostart" / entryName) {}

LoginItem::Status XdgLoginItem::status() const {
    adoptOldEntry();
    std::error_code error;
    // symlink_status does not follow links, so a dangling link is not taken for a missing entry.
    // The type is tested before the error because a missing file may set the error too.
    const auto state = std::filesystem::symlink_status(entryFile_, error);
    if (state.type() == std::filesystem::file_type::not_found) return Status::notRegistered;
    if (error) return Status::notFound;
    std::string text;
    try {
        text = readFile(entryFile_);
    } catch (const FileError&) {
        return Status::notFound;
    }
    const auto fields = readEntry(text);
    // An entry without TryExec (an earlier version's) is written again.
    if (program_.empty() || fields.exec != execLine(program_) ||
        fields.tryExec != tryExecLine(program_) || fields.hidden || fields.autostartDisabled)
        return Status::requiresApproval;
    return Status::enabled;
}

void XdgLoginItem::registerItem() {
    adoptOldEntry();
    if (program_.empty()) throw LoginItemError(LoginItemError::Kind::programNotFound, program_);
    if (isInBuildTree(program_))
        throw LoginItemError(LoginItemError::Kind::runningFromBuildTree, program_);
    // The autostart folder may not exist yet; one that is already there is no error.
    const auto folder = entryFile_.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw FileError(FileError::Operation::create, folder, error.value());
    writeFileAtomically(entryFile_, entryText());
}

void XdgLoginItem::unregisterItem() {
    adoptOldEntry();
    // An entry already gone counts as success. The adoption before it matters here: an entry under
    // the old name is moved to this name first and so removed as well.
    if (::unlink(entryFile_.c_str()) != 0 && errno != ENOENT)
        throw FileError(FileError::Operation::write, entryFile_, errno);
}

std::string XdgLoginItem::execLine(const std::filesystem::path& program) {
    // Inside a quoted argument ", `, $ and \ take a backslash, and % is a field code anywhere
    // in Exec; the file's own string escapes then apply on top (a backslash doubles again).
    std::string quoted = "\"";
    for (const char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The path /opt/5%$x is "/opt/5%%\$x" with its quotes at this point and "/opt/5%%\\$x" in the
    // file.
    return escaped(quoted);
}

std::string XdgLoginItem::tryExecLine(const std::filesystem::path& program) {
    // TryExec holds a plain path, not a command line, so it gets neither quotes nor doubled
    // percent signs.
    return escaped(program.string());
}

void XdgLoginItem::adoptOldEntry() const {
    const auto old = entryFile_.parent_path() / oldEntryName;
    std::string text;
    try {
        std::error_code missing;
        // With an error code a missing file, the usual case, simply gives false instead of an
        // exception.
        if (!std::filesystem::is_regular_file(old, missing)) return;
        text = readFile(old);
    } catch (const FileError&) {
        return;
    }
    // Only the entry an earlier version wrote; one the user wrote by that name is theirs.
    const auto fields = readEntry(text);
    if (fields.name != "Drav" || fields.exec.empty()) return;
    std::error_code error;
    // With both files present the desktop would see two entries for one program, so the old one
    // goes. If the rename fails, the old entry stays and the next call tries again.
    if (std::filesystem::exists(entryFile_, error))
        ::unlink(old.c_str());
    else
        std::filesystem::rename(old, entryFile_, error);
}

bool XdgLoginItem::isInBuildTree(const std::filesystem::path& program) {
    auto folder = program.parent_path();
    while (!folder.empty()) {
        std::error_code error;
        if (std::filesystem::exists(folder / "CMakeCache.txt", error)) return true;
        // The root is its own parent, which ends the walk for an absolute path: /opt/drav/bin,
        // /opt/drav, /opt, then /. A relative path ends when the folder becomes empty.
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return false;
}

// status must accept this text and adoptOldEntry looks for this Name, so the keys here and those
// in readEntry change together.
std::string XdgLoginItem::entryText() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Drav\n"
           "Exec=" +
           execLine(program_) +
           "\n"
           "TryExec=" +
           tryExecLine(program_) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace drav::platform
