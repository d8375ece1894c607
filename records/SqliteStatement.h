#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace vk::records {

// A prepared statement that finalizes itself.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return ok_; }
    Statement& Text(int index, const std::string& text)
    {
        ok_ = ok_ && sqlite3_bind_text(stmt_, index, text.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
        return *this;
    }
    Statement& Int(int index, std::int64_t value)
    {
        ok_ = ok_ && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    bool Done() { return Step() == SQLITE_DONE; }
    // Ready to run again with new values.
    void Reset()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t ColumnInt(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool ColumnNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string ColumnText(int column) const
    {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        return text ? reinterpret_cast<const char*>(text) : "";
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
};

// A transaction that rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(sqlite3* db)
        : db_(db)
    {
        // IMMEDIATE takes the write lock now: the highest number read inside
        // stays the highest until the commit.
        open_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaction()
    {
        if (open_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool open() const { return open_; }
    bool Commit()
    {
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        open_ = false;
        return true;
    }

private:
    sqlite3* db_;
    bool open_ = false;
};

} // namespace vk::records
