// The ledger server's records table: made new it is the table the
// databases of earlier stations hold, and a record's every field lands in
// its own column. Runs against the server scripts/test starts.
#include "records/PgLedger.h"

#include "support/PgServer.h"
#include "support/TraceRecords.h"

#include <gtest/gtest.h>

#include <string>

namespace vk {
namespace {

using records::PgLedger;

// The tables of schema version 3 as the stations of that version made
// them, one statement each.
const char* const kVersion3[] = {
    "CREATE TABLE vk_schema (version INTEGER NOT NULL)",
    "INSERT INTO vk_schema VALUES (3)",
    "CREATE TABLE serials (series TEXT NOT NULL, number BIGINT NOT NULL, state TEXT NOT NULL, host "
    "TEXT NOT NULL DEFAULT '', slot INTEGER NOT NULL, port TEXT NOT NULL DEFAULT '', time TEXT NOT "
    "NULL, chip TEXT NOT NULL DEFAULT '', UNIQUE (series, number))",
    "CREATE TABLE records (id TEXT PRIMARY KEY, seq BIGSERIAL NOT NULL, time TIMESTAMPTZ NOT NULL, "
    "host TEXT NOT NULL, slot INTEGER NOT NULL, port TEXT NOT NULL, adapter TEXT, programmer TEXT "
    "NOT NULL, chip TEXT NOT NULL, project TEXT NOT NULL, file TEXT NOT NULL, crc INTEGER NOT NULL, "
    "acc32 BIGINT NOT NULL, image_crc INTEGER NOT NULL, image_acc32 BIGINT NOT NULL, project_sum "
    "BIGINT, serial BIGINT, operation TEXT NOT NULL, ok BOOLEAN NOT NULL, code INTEGER, end_cause "
    "TEXT NOT NULL, result TEXT NOT NULL, ms BIGINT NOT NULL, pass INTEGER NOT NULL, fail INTEGER "
    "NOT NULL, uploaded TIMESTAMPTZ NOT NULL DEFAULT now())",
    "CREATE INDEX records_time ON records (time)",
    "CREATE TABLE job_parts (id BIGSERIAL PRIMARY KEY, job TEXT NOT NULL, state TEXT NOT NULL, host "
    "TEXT NOT NULL DEFAULT '', slot INTEGER NOT NULL, port TEXT NOT NULL DEFAULT '', time TEXT NOT "
    "NULL)",
    "CREATE INDEX job_parts_job ON job_parts (job, state)",
    "ALTER TABLE records ADD COLUMN sealed BOOLEAN NOT NULL DEFAULT false, ADD COLUMN job_signature "
    "TEXT",
};

// Every column of every table, with its type, nullability and default, and
// every index.
std::string Schema(const test::TestDatabase& db)
{
    // Lists each public column as "table.column type nullable default", ordered by table and then
    // column position, with "-" for no default. The index definitions follow, ordered by index
    // name. Two databases with equal strings have the same columns, column order, defaults and
    // indexes.
    return db.Value("SELECT string_agg(table_name || '.' || column_name || ' ' || data_type || ' ' "
                    "|| is_nullable || ' ' || coalesce(column_default, '-'), E'\\n' "
                    "ORDER BY table_name, ordinal_position) FROM information_schema.columns "
                    "WHERE table_schema = 'public'")
        + "\n"
        + db.Value("SELECT string_agg(indexdef, E'\\n' ORDER BY indexname) FROM pg_indexes "
                   "WHERE schemaname = 'public'");
}

TEST(PgLedgerSchema, ANewDatabaseHoldsTheTablesOfEarlierStations)
{
    test::TestDatabase made;
    VK_NEED_LEDGER_SERVER(made);
    // Connect on an empty database creates the tables and returns an empty string on success.
    ASSERT_EQ(PgLedger(made.Url()).Connect(), "");
    test::TestDatabase earlier;
    // Builds the older database from the version-3 statements, and Connect then brings it up to
    // date.
    for (const char* sql : kVersion3)
        ASSERT_TRUE(earlier.Exec(sql));
    ASSERT_EQ(PgLedger(earlier.Url()).Connect(), "");
    const std::string schema = Schema(made);
    // Checks that the new database has job_signature as nullable text without a default, which
    // ensures the comparison below is not made between empty results.
    ASSERT_NE(schema.find("records.job_signature text YES -\n"), std::string::npos) << schema;
    EXPECT_EQ(schema, Schema(earlier));
}

TEST(PgLedgerSchema, EveryFieldOfARecordLandsInItsColumn)
{
    test::TestDatabase db;
    VK_NEED_LEDGER_SERVER(db);
    // full fills every optional field and bare clears each of them, so each column is checked both
    // filled and as SQL NULL.
    records::TraceRecord full = test::SomeTraceRecord();
    full.adapter = "A10K3XQZ";
    full.code = 0x31;
    full.pass = 12;
    full.fail = 1;
    // A 128-character signature shows that long text is stored whole.
    full.jobSignature = std::string(128, 'e');
    records::TraceRecord bare = full;
    bare.adapter.reset();
    bare.projectSum.reset();
    bare.serial.reset();
    bare.code.reset();
    bare.jobSignature.reset();
    // Records are passed as id and record pairs, and the ids become the rows' id column queried
    // below.
    ASSERT_EQ(PgLedger(db.Url()).StoreRecords({ { "full", full }, { "bare", bare } }), "");

    struct Case
    {
        const char* column; // an expression over the row
        std::string full;
        std::string bare;
    };
    // Time is checked as an equality with a fixed instant because the text form of a timestamptz
    // depends on the session's time zone. The expected values show sealed is true only for the
    // record that carries a job signature.
    const Case cases[] = {
        { "time = '2024-05-01T10:22:33.123+02:00'", "true", "true" },
        { "host", "line-3", "line-3" },
        { "slot", "2", "2" },
        { "port", "/dev/ttyUSB1", "/dev/ttyUSB1" },
        { "adapter", "A10K3XQZ", "null" },
        { "programmer", "VelkorGengX-KFX V1.06", "VelkorGengX-KFX V1.06" },
        { "chip", "KF8F4156QP", "KF8F4156QP" },
        { "project", "job.pmw", "job.pmw" },
        { "file", "firmware.hex", "firmware.hex" },
        { "crc", "4660", "4660" },
        { "acc32", "1223629", "1223629" },
        { "image_crc", "17185", "17185" },
        { "image_acc32", "1223646", "1223646" },
        { "project_sum", "12648430", "null" },
        { "serial", "4096", "null" },
        { "operation", "自动", "自动" },
        { "ok", "true", "true" },
        { "code", "49", "null" },
        { "end_cause", "answer", "answer" },
        { "result", "编程操作成功！", "编程操作成功！" },
        { "ms", "1840", "1840" },
        { "pass", "12", "12" },
        { "fail", "1", "1" },
        { "sealed", "true", "false" },
        { "job_signature", std::string(128, 'e'), "null" },
    };
    for (const Case& c : cases) {
        // coalesce turns SQL NULL into the text "null", so absent fields compare as strings. The
        // cast gives the server's text form, so the code 0x31 reads back as "49".
        const std::string value = std::string("SELECT coalesce((") + c.column + ")::text, 'null') "
            + "FROM records WHERE id = ";
        EXPECT_EQ(db.Value(value + "'full'"), c.full) << c.column;
        EXPECT_EQ(db.Value(value + "'bare'"), c.bare) << c.column;
    }
}

} // namespace
} // namespace vk
