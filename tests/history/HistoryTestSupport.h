/*
 * Prepares data for the history tests and inspects what the code under test left behind. Entries
 * and dates are built in memory, while whole files and SQLite databases are reached directly on
 * disk, without going through the stores. Database errors surface as exceptions, so a mistake in a
 * test's own setup stops that test.
 */
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "history/HistoryEntry.h"

namespace drav::test {

// An entry with a readable text, `secondsAgo` before `now`.
inline HistoryEntry makeEntry(const std::string& text, HistoryEntry::Date createdAt) {
    HistoryEntry entry;
    entry.id = platform::Uuid::random();
    entry.createdAt = createdAt;
    entry.durationSec = 2.5;
    entry.text = text;
    entry.modelUsed = "Быстрая";
    return entry;
}

inline HistoryEntry::Date secondsBefore(HistoryEntry::Date date, double seconds) {
    return date - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                      std::chrono::duration<double>(seconds));
}

// A second connection straight to a database file, for arranging rows and looking at them
// behind the code under test.
class RawDatabase {
public:
    explicit RawDatabase(const std::filesystem::path& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
    }
    ~RawDatabase() { sqlite3_close(db_); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    }
    // The first column of the first row as text ("" for none or NULL).
    std::string text(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        std::string result;
        // SQLite owns the column text and frees it on finalize, so it is copied into `result`
        // first.
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return result;
    }
    // No row or a NULL gives "", on which std::stoll throws instead of returning 0.
    long long integer(const std::string& sql) { return std::stoll(text(sql)); }

private:
    sqlite3* db_ = nullptr;
};

// A missing file reads as "", just like an empty one, so a test that must tell them apart also
// checks that the file exists.
inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace drav::test
