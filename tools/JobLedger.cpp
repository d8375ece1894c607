/*
 * Implements the ledger command: it parses the options, fills a Listing from one source, and
 * prints it as a padded table or as CSV. When LedgerServerOf yields a URL, the line ledger from
 * OpenLineLedger is read. Otherwise ListLocal opens the SerialLedger in the station's log folder.
 * Both paths go through ListFrom, which fills either the serial entries or the job counts. Both
 * report through one error string, which the command checks once before it prints anything.
 */
#include "tools/JobLedger.h"

#include "core/Format.h"
#include "data/LogFile.h"
#include "records/LedgerBackends.h"
#include "records/SerialLedger.h"
#include "tools/JobArguments.h"
#include "tools/JobCommands.h"

#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>

namespace vk::tools {

namespace {

namespace fs = std::filesystem;

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text)
{
    // A field with no comma, quote, CR or LF passes through unchanged. Otherwise the field is
    // wrapped in quotes and each quote inside is doubled, so say "hi" becomes "say ""hi""" inside
    // outer quotes.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + '"';
}

// What the command lists: the serial numbers, or the sealed jobs' counts.
struct Listing
{
    // Only one of the two vectors is filled on a run: entries without --jobs, counts with it.
    std::vector<records::SerialEntry> entries;
    std::vector<records::JobCount> counts;
};

// The series filter reaches only List, so --series has no effect together with --jobs. Failures
// are written into error rather than returned, and the caller checks error after either source.
void ListFrom(records::Ledger& ledger, bool jobs, const std::optional<std::string>& series,
    Listing& listing, std::string& error)
{
    if (jobs)
        listing.counts = ledger.Counts(error);
    else
        listing.entries = ledger.List(series, error);
}

// The log folder's ledger. False when there is none (the reason is on
// stderr); error receives a ledger that cannot be read.
bool ListLocal(const std::string& home, bool jobs, const std::optional<std::string>& series,
    Listing& listing, std::string& error)
{
    // The --home directory replaces vkgenHome taken from the environment before the folder is
    // derived, so it moves the whole lookup.
    data::LogPlaces places = data::LogPlaces::FromEnvironment();
    if (!home.empty())
        places.vkgenHome = home;
    const std::string folder = data::SystemLogFolder(places);
    // Either the database or the JSON ledger counts as a ledger. Only when both are missing does
    // the command stop here, and returning false makes the caller exit with kExitFailed without
    // printing a second message.
    if (!fs::exists(fs::path(folder) / records::kSerialLedgerDatabase)
        && !fs::exists(fs::path(folder) / records::kJsonSerialLedger)) {
        std::cerr << "vkgen-job: ledger failed: no serial-number ledger in " << folder
                  << " (no serial number handed out yet?)\n";
        return false;
    }
    std::vector<std::string> notes;
    // Notes from opening are printed but do not fail the command.
    const std::unique_ptr<records::SerialLedger> ledger = records::SerialLedger::Open(folder, error, &notes);
    for (const std::string& note : notes)
        std::cerr << "vkgen-job: " << note << '\n';
    // A null ledger leaves the listing empty and still returns true. Whatever Open put into error
    // is then reported by the caller's check.
    if (ledger)
        ListFrom(*ledger, jobs, series, listing, error);
    return true;
}

// The parts counted against each sealed job's count limit.
void PrintCounts(const std::vector<records::JobCount>& counts, bool csv)
{
    if (csv)
        std::cout << "job_signature,counted,kept,reserved,returned\n";
    else
        std::cout << std::left << std::setw(20) << "job" << std::setw(10) << "counted"
                  << std::setw(10) << "kept" << std::setw(10) << "reserved"
                  << "returned" << '\n';
    for (const records::JobCount& c : counts) {
        // Returned parts are not counted against the limit: kept 95, reserved 3 and returned 2
        // print counted 98.
        const std::uint64_t counted = c.kept + c.reserved;
        if (csv)
            std::cout << c.job << ',' << counted << ',' << c.kept << ',' << c.reserved << ','
                      << c.returned << '\n';
        else
            std::cout << std::left << std::setw(20) << (c.job.substr(0, 16) + "...")
                      << std::setw(10) << counted << std::setw(10) << c.kept << std::setw(10)
                      << c.reserved << c.returned << '\n';
    }
}

} // namespace

int LedgerCommand(const std::vector<std::string>& args)
{
    std::string home;
    std::optional<std::string> series;
    std::optional<std::string> server;
    bool csv = false;
    bool jobs = false;
    CLI::App app;
    SetUpCommand(app, "ledger",
        "Lists the serial numbers handed out, from the serial-number ledger\n"
        "(serial-ledger.sqlite in the log folder): series, number, state\n"
        "(reserved, written, void, imported), slot, station, port, time, chip and the\n"
        "address the number was written at (\"-\" for numbers handed out before the\n"
        "ledger kept it, under a series named after the project file).");
    app.add_option("--series", series,
           "only this series (the job's: chip@address, e.g. KF8F4156QP@0x0000FFF0, or the name "
           "the engineer gave it; \"vkgen-job project show\" prints it)")
        ->type_name("S");
    app.add_option("--home", home,
           "program directory whose VurAZExLogS folder holds the ledger (default: the log folder of the station)")
        ->type_name("DIR");
    AddLedgerOption(app, server,
        "the ledger server of the line (a libpq connection string) instead of the log folder (default: "
        "VKGEN_LEDGER_URL when set)");
    app.add_flag("--jobs", jobs,
        "the sealed jobs' counts instead: per job signature the parts counted against its count "
        "limit (kept: "
        "programmed; reserved: under way, or left by a station that stopped) and those given back");
    app.add_flag("--csv", csv, "comma-separated values for spreadsheets and scripts");
    // A value from Parse is the command's exit code because parsing already ended the command.
    // Only nullopt carries on.
    if (const std::optional<int> done = Parse(app, args))
        return *done;
    std::string error;
    Listing listing;
    // A server URL takes precedence: with one, --home and the log folder are never looked at.
    if (const std::optional<std::string> url = LedgerServerOf(server)) {
        ListFrom(*records::OpenLineLedger(*url), jobs, series, listing, error);
    } else if (!ListLocal(home, jobs, series, listing, error))
        return kExitFailed;
    // A single check covers an open or read failure from either source.
    if (!error.empty()) {
        std::cerr << "vkgen-job: ledger failed: " << error << '\n';
        return kExitFailed;
    }
    if (jobs) {
        PrintCounts(listing.counts, csv);
        return kExitOk;
    }
    if (csv)
        std::cout << "series,number,state,slot,host,port,time,chip,address\n";
    else
        std::cout << std::left << std::setw(28) << "series" << std::setw(12) << "number" << std::setw(10) << "state"
                  << std::setw(6) << "slot" << std::setw(12) << "host" << std::setw(16) << "port" << std::setw(31)
                  << "time" << std::setw(16) << "chip" << "address" << '\n';
    for (const records::SerialEntry& e : listing.entries) {
        // Numbers print as 0x with at least eight uppercase hex digits, so 4660 becomes
        // 0x00001234.
        const std::string number = core::Format("0x%0.8X", e.number);
        // An entry without an address gives an empty string: an empty CSV column, and "-" in the
        // table.
        const std::string address = e.address ? core::Format("0x%0.8X", *e.address) : "";
        if (csv)
            std::cout << CsvField(e.series) << ',' << number << ',' << e.state << ',' << e.slot << ','
                      << CsvField(e.host) << ',' << CsvField(e.port) << ',' << CsvField(e.time) << ','
                      << CsvField(e.chip) << ',' << address << '\n';
        else
            std::cout << std::left << std::setw(28) << e.series << std::setw(12) << number << std::setw(10) << e.state
                      << std::setw(6) << e.slot << std::setw(12) << (e.host.empty() ? "-" : e.host) << std::setw(16)
                      << (e.port.empty() ? "-" : e.port) << std::setw(31) << e.time << std::setw(16)
                      << (e.chip.empty() ? "-" : e.chip) << (address.empty() ? "-" : address) << '\n';
    }
    return kExitOk;
}

} // namespace vk::tools
