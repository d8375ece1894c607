#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vk::test {

// A database of its own on the test server for one test, made from
// VKGEN_TEST_PG_URL (scripts/test starts the server and sets it) and
// dropped at the end. Without the variable Url() is empty; a test then
// fails under scripts/test (VKGEN_TEST_PG_REQUIRED) and is skipped with a
// message when run by hand.
class TestDatabase
{
public:
    TestDatabase()
    {
        const char* server = std::getenv("VKGEN_TEST_PG_URL");
        if (!server || !*server)
            return;
        server_ = Parse(server);
        name_ = "vk_test_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
        if (Exec(Url(server_), "DROP DATABASE IF EXISTS " + name_) && Exec(Url(server_), "CREATE DATABASE " + name_)) {
            std::map<std::string, std::string> own = server_;
            own["dbname"] = name_;
            url_ = Url(own);
        }
    }
    ~TestDatabase()
    {
        if (!url_.empty())
            Exec(Url(server_), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const std::string& Url() const { return url_; }
    // The socket folder and port of the server (it listens on a unix socket).
    std::string Host() const { return server_.at("host"); }
    std::string Port() const { return server_.count("port") ? server_.at("port") : "5432"; }
    // The connection string of this database with another host and port.
    std::string UrlVia(const std::string& host) const
    {
        std::map<std::string, std::string> via = Parse(url_);
        via["host"] = host;
        return Url(via);
    }

    // Runs SQL on this database; false (with a test failure) when it fails.
    bool Exec(const std::string& sql) const { return Exec(url_, sql); }
    // The first column of the first row of a query, "" when there is none.
    std::string Value(const std::string& sql) const
    {
        PGconn* conn = PQconnectdb(url_.c_str());
        PGresult* result = PQexec(conn, sql.c_str());
        EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(conn);
        std::string value = PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
        PQclear(result);
        PQfinish(conn);
        return value;
    }

    static inline std::atomic<int> count = 0;

private:
    static std::map<std::string, std::string> Parse(const std::string& url)
    {
        std::map<std::string, std::string> values;
        PQconninfoOption* options = PQconninfoParse(url.c_str(), nullptr);
        for (PQconninfoOption* o = options; o && o->keyword; ++o)
            if (o->val)
                values[o->keyword] = o->val;
        PQconninfoFree(options);
        return values;
    }
    static std::string Url(const std::map<std::string, std::string>& values)
    {
        std::string url;
        for (const auto& [key, value] : values)
            url += key + "='" + value + "' ";
        return url;
    }
    static bool Exec(const std::string& url, const std::string& sql)
    {
        PGconn* conn = PQconnectdb(url.c_str());
        PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
        PGresult* result = PQexec(conn, sql.c_str());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        EXPECT_TRUE(ok) << sql << ": " << PQerrorMessage(conn);
        PQclear(result);
        PQfinish(conn);
        return ok;
    }

    std::map<std::string, std::string> server_;
    std::string name_;
    std::string url_;
};

// A server that takes TCP connections but never says a word, as a server
// behind a cut network does.
class SilentServer
{
public:
    SilentServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 16), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        url_ = "postgresql://vk@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/line";
    }
    ~SilentServer() { ::close(listener_); }
    const std::string& Url() const { return url_; }

private:
    int listener_ = -1;
    std::string url_;
};

} // namespace vk::test

// Skips the test when no server was given, or fails it under scripts/test.
#define VK_NEED_LEDGER_SERVER(database)                                                                           \
    if ((database).Url().empty()) {                                                                               \
        if (std::getenv("VKGEN_TEST_PG_REQUIRED"))                                                                \
            FAIL() << "VKGEN_TEST_PG_REQUIRED is set but no test database could be made from VKGEN_TEST_PG_URL";   \
        GTEST_SKIP() << "no ledger server: set VKGEN_TEST_PG_URL (scripts/test starts one and sets it)";          \
    }
