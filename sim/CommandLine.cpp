/*
 * Turns the simulator's arguments into one of three results: ServeOptions for serving simulated
 * programmers, FirmwareOptions when the first argument is make-firmware, or a UsageError carrying
 * the first problem found. Numbers go through ParseNumber and ParseBounded, which check the range
 * before narrowing to the target field. In serve mode, --fault specifications are only collected
 * while the arguments are read. Once the port count is known, each port gets the shared
 * stand-alone and protocol settings, and then ApplyFault lays the faults on, in command-line
 * order, on one port or on all of them.
 */
#include "sim/CommandLine.h"

#include "link/FirmwareFile.h"
#include "sim/FirmwareFile.h"

#include <charconv>

namespace vk::sim {

// The help text; its fault list names the kinds ApplyFault accepts.
const char* const kUsage = R"(Usage: vkgen-sim --ports N [options]
  or:  vkgen-sim make-firmware --version V1.07 [--size BYTES] [--seed S] [--m B] -o FILE
  or:  vkgen-sim --help | --version

Serves N simulated programmers on pseudo-terminals (ptys); make-firmware
writes a programmer firmware file.

Options:
  --ini DIR             write DIR/ConfigVkg.ini listing the port paths
  --pace                emulate 1,000,000 baud 8N2 in both directions
  --verbose             one line per request and answer on stderr
  --seed S              seed of every random choice (default 1)
  --state FILE          on exit, dump each programmer's job and chip memory
  --chips N             chips each programmer does stand-alone (default 3)
  --chip-interval MS    time between stand-alone chips (default 300)
  --fail-every K        every K-th stand-alone chip fails (default never)
  --fail-code C         its error code (default 0x31)
  --fault [P:]KIND[=V]  a fault on port P (1..N), or on every port:
    drop=K              no answer to the K-th request (the probe counts)
    delay=MS            every answer MS milliseconds late
    bad-check=K         the K-th answer has a wrong check value
    malformed=K         the K-th answer is a frame that cannot be decoded
    noise=N             N noise bytes before every frame
    hangup=N            hang up after answering the N-th request
    result=CMD[/P]:C    answer command CMD (with parameter P) with code C
    not-blank           the chip holds an earlier program
    protect=C           the chip is protected; blank check answers C
    verify-mismatch=A   flash offset A does not take what is programmed
    identity=TEXT       the probe answer's identity text
    erase-ms=MS         a chip erase takes MS milliseconds
    chip=S/V            the socket holds chip series S, variant V
  --k1 B, --k2 B        the programmers' DownloadConfig mask keys K1, K2
  --m B                 the firmware-file magic mask M (make-firmware too);
                        non-built-in keys go into the ini's [Protocol]
                        section; B is 0..255, decimal or 0x hex
)";

namespace {

bool ParseNumber(const std::string& text, std::uint64_t& value)
{
    int base = 10;
    std::size_t start = 0;
    // The 0x prefix counts only with at least one character after it: "0x1F" gives 31, while "0x"
    // alone is read in decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value, base);
    // from_chars on an unsigned type refuses a sign, so "-1" and "+5" fail. end == last rejects
    // trailing text such as "12ms", and first != last rejects an empty string.
    return error == std::errc {} && end == last && first != last;
}

template <class T> bool ParseBounded(const std::string& text, T& out, std::uint64_t limit)
{
    std::uint64_t value = 0;
    // The limit is checked on the 64-bit value before the cast, so as long as the limit fits T the
    // cast cannot truncate: 256 with limit 0xFF fails instead of becoming 0.
    if (!ParseNumber(text, value) || value > limit)
        return false;
    out = static_cast<T>(value);
    return true;
}

// A protocol key: one byte; M must also be usable as the magic's mask.
std::string ParseProtocolKey(
    const std::string& option, const std::string& text, std::uint8_t& out)
{
    std::uint8_t value = 0;
    if (!ParseBounded(text, value, 0xFF))
        return "bad " + option + " " + text + ": a byte value 0..255 is needed";
    // Only --m gets this extra test, through link::UsableFirmwareMagicMask; --k1 and --k2 take any
    // byte.
    if (option == "--m" && !link::UsableFirmwareMagicMask(value))
        return "bad --m " + text + ": it equals a character of the firmware magic VelFmWr";
    out = value;
    return "";
}

} // namespace

std::string ApplyFault(PortSetup& port, const std::string& fault)
{
    // Splitting at the first '=' keeps any later '=' in the value, so identity=A=B sets the
    // identity to "A=B". Without '=', value is empty, and every kind that needs a number fails
    // with bad.
    const std::size_t equals = fault.find('=');
    const std::string kind = fault.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : fault.substr(equals + 1);
    const std::string bad = "bad value in --fault " + fault;
    auto u32 = [&](std::uint32_t& out) { return ParseBounded(value, out, 0xFFFFFFFF) ? "" : bad; };
    // Delays and erase times are capped at 3600000 ms, one hour.
    auto ms = [&](std::chrono::milliseconds& out) {
        std::uint32_t n = 0;
        if (!ParseBounded(value, n, 3600000))
            return bad;
        out = std::chrono::milliseconds(n);
        return std::string();
    };
    ModelSetup& model = port.model;
    WireFaultSetup& wire = port.wire;

    if (kind == "drop")
        return u32(wire.dropRequest);
    if (kind == "delay")
        return ms(wire.delay);
    if (kind == "bad-check")
        return u32(wire.badCheckRequest);
    if (kind == "malformed")
        return u32(wire.malformedRequest);
    if (kind == "noise")
        return ParseBounded(value, wire.noiseBytes, 4096) ? "" : bad;
    if (kind == "hangup")
        return u32(wire.hangupAfter);
    if (kind == "erase-ms")
        return ms(model.eraseTime);
    // not-blank takes no value: not-blank=1 does not match here and ends as an unknown fault.
    if (kind == "not-blank" && value.empty()) {
        model.chip.notBlank = true;
        return "";
    }
    // protect needs a nonzero byte, so protect=0 returns bad.
    if (kind == "protect")
        return ParseBounded(value, model.chip.protection, 0xFF) && model.chip.protection != 0 ? ""
                                                                                              : bad;
    if (kind == "verify-mismatch") {
        std::uint32_t offset = 0;
        if (!ParseBounded(value, offset, 0xFFFFFFFF))
            return bad;
        model.chip.weakCell = offset;
        return "";
    }
    // identity needs the '=' but accepts an empty text, so identity= sets an empty identity.
    if (kind == "identity" && equals != std::string::npos) {
        model.identity = value;
        return "";
    }
    // For example, chip=3/0x12 sets series 3 and variant 18; a missing slash or a part above 255
    // is bad.
    if (kind == "chip") {
        const std::size_t slash = value.find('/');
        std::uint8_t series = 0, variant = 0;
        if (slash == std::string::npos || !ParseBounded(value.substr(0, slash), series, 0xFF)
            || !ParseBounded(value.substr(slash + 1), variant, 0xFF))
            return bad;
        model.chip.series = series;
        model.chip.variant = variant;
        return "";
    }
    // For example, result=0x10/2:0x31 gives target "0x10/2", command 16, parameter 2 and code 49.
    // Without a slash, target.substr(0, npos) is the whole target and no parameter is set. Each
    // result fault is appended, so several overrides can coexist on one port.
    if (kind == "result") {
        const std::size_t colon = value.find(':');
        if (colon == std::string::npos)
            return bad;
        const std::string target = value.substr(0, colon);
        const std::size_t slash = target.find('/');
        ResultOverride rule;
        if (!ParseBounded(target.substr(0, slash), rule.command, 0xFF)
            || !ParseBounded(value.substr(colon + 1), rule.code, 0xFF))
            return bad;
        if (slash != std::string::npos) {
            std::uint16_t param = 0;
            if (!ParseBounded(target.substr(slash + 1), param, 0xFFFF))
                return bad;
            rule.param = param;
        }
        model.overrides.push_back(rule);
        return "";
    }
    return "unknown fault " + fault;
}

namespace {

// args[0] is make-firmware itself, so the loop starts at 1. An option whose value is missing, such
// as a trailing --version, falls to the last branch and is reported as an unexpected argument.
ParsedCommandLine ParseFirmware(const std::vector<std::string>& args)
{
    FirmwareOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--version" && hasValue) {
            options.version = args[++i];
        } else if (arg == "--size" && hasValue) {
            // The 1 MiB cap only bounds parsing; the tighter kLargestImage limit is checked after
            // the loop.
            if (!ParseBounded(args[++i], options.size, 1u << 20))
                return UsageError { "bad --size " + args[i] };
        } else if (arg == "--seed" && hasValue) {
            if (!ParseBounded(args[++i], options.seed, 0xFFFFFFFF))
                return UsageError { "bad --seed " + args[i] };
        } else if (arg == "--m" && hasValue) {
            if (const std::string error = ParseProtocolKey(arg, args[++i], options.magicMask);
                !error.empty())
                return UsageError { error };
        } else if (arg == "-o" && hasValue) {
            options.output = args[++i];
        } else {
            return UsageError { "unexpected argument " + arg };
        }
    }
    // The version must start with V and fit in 8 characters: V1.07 passes, while 1.07 and
    // V1.07-beta fail.
    if (options.version.empty() || options.version[0] != 'V' || options.version.size() > 8)
        return UsageError {
            "make-firmware needs --version starting with V, at most 8 characters (V1.07)"
        };
    if (options.output.empty())
        return UsageError { "make-firmware needs -o FILE" };
    if (options.size == 0 || options.size > firmware_file::kLargestImage)
        return UsageError { "--size must be from 1 to "
            + std::to_string(firmware_file::kLargestImage)
            + ", the largest image a 65536-byte firmware file holds" };
    return options;
}

} // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    if (!args.empty() && args[0] == "make-firmware")
        return ParseFirmware(args);

    ServeOptions options;
    std::size_t portCount = 0;
    StandaloneSetup standalone;
    std::vector<std::pair<std::size_t, std::string>> faults; // port (0: all), fault
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        // The value is consumed, and i advanced, only when one follows, because && short-circuits.
        // A numeric option given last therefore fails with its own message rather than reading
        // past the end.
        auto number = [&](auto& out, std::uint64_t limit) {
            return hasValue && ParseBounded(args[++i], out, limit);
        };
        if (arg == "--ports") {
            // A repeated --ports keeps the last count; 0 or more than 10 is refused.
            if (!number(portCount, 10) || portCount == 0)
                return UsageError { "--ports takes a count from 1 to 10" };
        } else if (arg == "--ini" && hasValue) {
            options.iniDir = args[++i];
        } else if (arg == "--state" && hasValue) {
            options.stateFile = args[++i];
        } else if (arg == "--pace") {
            options.server.pace = true;
        } else if (arg == "--verbose") {
            options.server.verbose = true;
        } else if (arg == "--seed") {
            if (!number(options.server.seed, 0xFFFFFFFF))
                return UsageError { "bad --seed" };
        } else if (arg == "--chips") {
            if (!number(standalone.chips, 0xFFFFFFFF))
                return UsageError { "bad --chips" };
        } else if (arg == "--chip-interval") {
            std::uint32_t ms = 0;
            if (!number(ms, 3600000))
                return UsageError { "bad --chip-interval" };
            options.server.chipInterval = std::chrono::milliseconds(ms);
        } else if (arg == "--fail-every") {
            if (!number(standalone.failEvery, 0xFFFFFFFF))
                return UsageError { "bad --fail-every" };
        } else if (arg == "--fail-code") {
            if (!number(standalone.failCode, 0xFF))
                return UsageError { "bad --fail-code" };
        } else if ((arg == "--k1" || arg == "--k2" || arg == "--m") && hasValue) {
            core::ProtocolKeys& keys = options.protocol;
            std::uint8_t& key = arg == "--k1" ? keys.configMaskKey1
                : arg == "--k2"               ? keys.configMaskKey2
                                              : keys.firmwareMagicMask;
            if (const std::string error = ParseProtocolKey(arg, args[++i], key); !error.empty())
                return UsageError { error };
        } else if (arg == "--fault" && hasValue) {
            const std::string& spec = args[++i];
            // Worked cases: "2:drop=3" has its colon before '=', so port 2 gets drop=3. In
            // "result=0x10:5" the colon comes after '=', so the whole text applies to all ports.
            // "2:not-blank" has no '=', so find gives npos and port 2 gets not-blank. "0:drop=1"
            // fails port > 0, goes whole to every port, and ApplyFault reports it as an unknown
            // fault.
            const std::size_t colon = spec.find(':');
            std::size_t port = 0;
            // "P:" names a port; a colon inside result=... does not.
            if (colon != std::string::npos && colon < spec.find('=')
                && ParseBounded(spec.substr(0, colon), port, 10) && port > 0) {
                faults.emplace_back(port, spec.substr(colon + 1));
            } else {
                faults.emplace_back(0, spec);
            }
        } else {
            return UsageError { "unexpected argument " + arg };
        }
    }
    // Checked after the loop, so --ports may come anywhere among the options.
    if (portCount == 0)
        return UsageError { "--ports N is required" };

    // Every port first gets the shared stand-alone and protocol settings, so a fault applied
    // afterwards changes only its own port's model.
    options.server.ports.resize(portCount);
    for (PortSetup& port : options.server.ports) {
        port.model.standalone = standalone;
        port.model.protocol = options.protocol;
    }
    // Faults are applied in the order given, so a later fault on the same field overrides an
    // earlier one, except that result faults accumulate. A port above the count can be rejected
    // only here, once the count is known.
    for (const auto& [port, fault] : faults) {
        if (port > portCount)
            return UsageError { "--fault names port " + std::to_string(port) + " of "
                + std::to_string(portCount) };
        for (std::size_t p = 0; p < portCount; ++p) {
            if (port != 0 && p + 1 != port)
                continue;
            if (const std::string error = ApplyFault(options.server.ports[p], fault);
                !error.empty())
                return UsageError { error };
        }
    }
    return options;
}

} // namespace vk::sim
