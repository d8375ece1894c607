#include "tools/JobArguments.h"

#include "data/AddressDialogs.h"
#include "records/LedgerConfig.h"

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string_view>

namespace vk::tools {

namespace {

// The width of the help text: option descriptions wrap to stay within it.
constexpr std::size_t kHelpColumns = 100;

// Columns a UTF-8 text takes on a terminal: one per character, two for the
// three-byte ones (the Chinese texts quoted in some descriptions).
std::size_t Columns(std::string_view text)
{
    std::size_t columns = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            columns += (byte & 0xF0) == 0xE0 ? 2 : 1;
    }
    return columns;
}

// The text with its lines broken at blanks so that none is wider than width
// columns (a word wider than that stays whole).
std::string WrapToColumns(const std::string& text, std::size_t width)
{
    std::string wrapped;
    std::istringstream lines(text);
    std::string line;
    bool firstLine = true;
    while (std::getline(lines, line)) {
        if (!firstLine)
            wrapped += '\n';
        firstLine = false;
        std::istringstream words(line);
        std::string word;
        std::size_t used = 0;
        while (words >> word) {
            const std::size_t wide = Columns(word);
            if (used > 0 && used + 1 + wide > width) {
                wrapped += '\n';
                used = 0;
            } else if (used > 0) {
                wrapped += ' ';
                ++used;
            }
            wrapped += word;
            used += wide;
        }
    }
    return wrapped;
}

// CLI11's help with the usage line first, as "Usage: vkgen-job ...", then
// the description, the arguments, the options and the subcommands.
class JobFormatter : public CLI::Formatter
{
public:
    std::string make_help(
        const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override
    {
        if (mode == CLI::AppFormatMode::Sub)
            return make_expanded(app);
        std::stringstream out;
        out << make_usage(app, name) << '\n'
            << make_description(app) << make_positionals(app) << make_groups(app, mode)
            << make_subcommands(app, mode);
        std::string help = out.str();
        while (help.ends_with('\n'))
            help.pop_back();
        help += '\n';
        if (!app->get_footer().empty())
            help += '\n' + make_footer(app);
        return help;
    }

    // The description without the newline that ends it.
    std::string make_description(const CLI::App* app) const override
    {
        std::string text = app->get_description();
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text.empty() ? text : text + '\n';
    }

    // Long descriptions go on in further lines under the first.
    std::string make_option_desc(const CLI::Option* option) const override
    {
        return WrapToColumns(CLI::Formatter::make_option_desc(option), kHelpColumns - column_width_);
    }

    // An argument shows its name only, and whether it is required.
    std::string make_option_opts(const CLI::Option* option) const override
    {
        if (option->get_positional())
            return option->get_required() ? " " + get_label("REQUIRED") : "";
        return CLI::Formatter::make_option_opts(option);
    }

    // A subcommand in its parent's list: its name and the first line of
    // its description.
    std::string make_subcommand(const CLI::App* sub) const override
    {
        std::stringstream out;
        const std::string& description = sub->get_description();
        CLI::detail::format_help(
            out, sub->get_name(), description.substr(0, description.find('\n')), column_width_);
        return out.str();
    }
};

std::string Lower(std::string text)
{
    return CLI::detail::to_lower(std::move(text));
}

// "a or b", "a, b or c".
std::string Alternatives(const std::vector<std::string>& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + values[i];
    return text;
}

// The command and the subcommands chosen so far: "project create".
std::string CommandPath(const CLI::App& app, const std::string& command)
{
    std::string path = command;
    for (const CLI::App* sub = &app; !sub->get_subcommands().empty();) {
        sub = sub->get_subcommands().front();
        path += " " + sub->get_name();
    }
    return path;
}

// A word where a subcommand is due that names none of them; empty when
// the line is fine there.
std::string UnknownSubcommand(const CLI::App& app, const std::vector<std::string>& args)
{
    const std::vector<const CLI::App*> subs
        = app.get_subcommands([](const CLI::App*) { return true; });
    if (subs.empty() || args.size() < 2 || args[1].starts_with("-"))
        return {};
    std::vector<std::string> names;
    for (const CLI::App* sub : subs) {
        if (sub->check_name(args[1]))
            return {};
        names.push_back(sub->get_name());
    }
    return "unknown subcommand \"" + args[1] + "\" (" + Alternatives(names) + ")";
}

} // namespace

void SetUpCommand(CLI::App& app, const std::string& command, const std::string& description)
{
    app.name("vkgen-job " + command);
    app.description(description);
    app.formatter(std::make_shared<JobFormatter>());
    app.get_formatter()->column_width(26);
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

int UsageError(const std::string& command, const std::string& text)
{
    std::cerr << "vkgen-job: " << command << ": " << text << " (run \"vkgen-job " << command
              << " --help\" for the usage)\n";
    return kExitUsage;
}

std::optional<int> Parse(CLI::App& app, const std::vector<std::string>& args)
{
    if (const std::string unknown = UnknownSubcommand(app, args); !unknown.empty())
        return UsageError(args[0], unknown);
    std::vector<const char*> argv { "vkgen-job" };
    for (std::size_t i = 1; i < args.size(); ++i)
        argv.push_back(args[i].c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return kExitOk;
    } catch (const CLI::RequiredError& error) {
        // CLI11 checks what is required before it complains about words it
        // does not know; a misspelt option is the likelier fault, so it is
        // named first.
        const std::vector<std::string> unknown = app.remaining(true);
        return UsageError(CommandPath(app, args[0]),
            unknown.empty() ? error.what() : CLI::ExtrasError(unknown).what());
    } catch (const CLI::ParseError& error) {
        return UsageError(CommandPath(app, args[0]), error.what());
    }
    return std::nullopt;
}

CLI::Option* AddNumber(CLI::App& app, const std::string& name,
    std::function<void(std::uint32_t)> take, std::uint32_t low, std::uint32_t high,
    const std::string& description)
{
    const CLI::Validator inRange(
        [low, high](std::string& value) -> std::string {
            const std::optional<std::uint32_t> number = data::ParseSettingNumber(value);
            if (number && *number >= low && *number <= high)
                return {};
            return "takes a number from " + std::to_string(low) + " to " + std::to_string(high)
                + ", not \"" + value + "\"";
        },
        "");
    return app
        .add_option_function<std::string>(
            name,
            [take = std::move(take)](
                const std::string& value) { take(*data::ParseSettingNumber(value)); },
            description)
        ->check(inRange)
        ->type_name("N");
}

CLI::Option* AddNumber(CLI::App& app, const std::string& name, std::uint32_t& target,
    std::uint32_t low, std::uint32_t high, const std::string& description)
{
    return AddNumber(
        app, name, [&target](std::uint32_t number) { target = number; }, low, high, description);
}

CLI::Option* OneOf(CLI::Option* option, const std::vector<std::string>& values)
{
    std::string typeName;
    for (const std::string& value : values)
        typeName += (typeName.empty() ? "" : "|") + value;
    const CLI::Validator member(
        [values](std::string& value) -> std::string {
            for (const std::string& allowed : values)
                if (Lower(allowed) == Lower(value)) {
                    value = allowed;
                    return {};
                }
            return "takes " + Alternatives(values) + ", not \"" + value + "\"";
        },
        "");
    return option->transform(member)->type_name(typeName);
}

CLI::Option* AddRepeated(CLI::App& app, const std::string& name, std::vector<std::string>& values,
    const std::string& description)
{
    // Without allow_extra_args(false) CLI11 lets the option take the words
    // after it too, the object file among them.
    return app.add_option(name, values, description)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CLI::Option* AddLedgerOption(CLI::App& app, std::optional<std::string>& url, const std::string& description)
{
    return app.add_option("--ledger", url, description)->type_name("URL");
}

std::optional<std::string> LedgerServerOf(const std::optional<std::string>& option)
{
    if (option)
        return option;
    if (const char* variable = std::getenv(records::kLedgerUrlVariable); variable && *variable)
        return std::string(variable);
    return std::nullopt;
}

} // namespace vk::tools
