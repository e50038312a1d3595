/*
 * Walks argv once from left to right, collecting file names and handing each option to its handler
 * in the caller's table. A handler runs as soon as its option is read, so effects land in
 * command-line order and a later error leaves the earlier ones applied. Lookups, parser and
 * handlers all refuse input by throwing UsageError. The table of common options is built here too,
 * around a CommonOptions that its handlers fill in.
 */
#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace dm::sound {
namespace {

// The reference points into `options`, so it is valid only while that table lives. Names must
// match in full: --out does not find --output.
const Option& long_option(const std::vector<Option>& options, const std::string& name) {
    const auto found =
        std::find_if(options.begin(), options.end(), [&](const Option& option) { return name == option.long_name; });
    if (found == options.end()) {
        throw UsageError("unknown option '--" + name + "'");
    }
    return *found;
}

const Option& short_option(const std::vector<Option>& options, char name) {
    const auto found =
        std::find_if(options.begin(), options.end(), [&](const Option& option) { return name == option.short_name; });
    if (found == options.end()) {
        throw UsageError(std::string("unknown option '-") + name + "'");
    }
    return *found;
}

}  // namespace

std::vector<std::string> parse_command_line(int argc, char** argv, const std::vector<Option>& options) {
    std::vector<std::string> files;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // File names and options may be mixed: `a.wav -q b.wav` gives two files and the flag. The
        // empty test comes before argument[0] and makes an empty argument a file name.
        if (options_ended || argument == "-" || argument.empty() || argument[0] != '-') {
            files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        // Takes the next argument whatever it looks like, so `-o -q` names a file "-q". Advancing
        // i keeps the loop from reading the value again.
        const auto value_after = [&](const std::string& shown) {
            if (i + 1 >= argc) {
                throw UsageError("option '" + shown + "' needs a value");
            }
            return std::string(argv[++i]);
        };
        if (argument.starts_with("--")) {
            const std::size_t equals = argument.find('=');
            // In --rate=8000 the '=' is at 6, so the name is the 4 characters from 2 and the value
            // starts at 7.
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const Option& option = long_option(options, name);
            if (!option.takes_value) {
                if (equals != std::string::npos) {
                    throw UsageError("option '--" + name + "' takes no value");
                }
                option.take("");
            } else {
                option.take(equals != std::string::npos ? argument.substr(equals + 1) : value_after("--" + name));
            }
            continue;
        }
        // Short options, flags grouped, a value joined or in the next argument.
        for (std::size_t k = 1; k < argument.size(); ++k) {
            const Option& option = short_option(options, argument[k]);
            if (!option.takes_value) {
                option.take("");
                continue;
            }
            // -qr8000 sets the flag at k = 1, then gives "8000" to r at k = 2; the rest is a
            // value, so the scan must stop.
            option.take(k + 1 < argument.size() ? argument.substr(k + 1)
                                                : value_after(std::string("-") + argument[k]));
            break;
        }
    }
    return files;
}

long whole_number(const std::string& text, const std::string& what, long low, long high) {
    // Nine digits at most fit a 32-bit long, so strtol cannot overflow. Signs and spaces are
    // refused.
    const bool digits_only =
        !text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // -1 stands for unreadable text and fails the range test below as long as `low` is not
    // negative.
    const long value = digits_only ? std::strtol(text.c_str(), nullptr, 10) : -1;
    if (value < low || value > high) {
        throw UsageError(what + " must be a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    }
    return value;
}

// The handlers hold a reference to `common`, which must outlive the table. A repeated -r or -j
// overwrites the earlier value.
std::vector<Option> common_options(CommonOptions& common) {
    return {
        {'r', "rate", true,
         [&](const std::string& value) { common.rate = whole_number(value, "the rate", lowest_rate, highest_rate); }},
        {'o', "output", true,
         [&](const std::string& value) {
             if (common.output) {
                 throw UsageError("-o is given twice");
             }
             common.output = value;
         }},
        {'j', "jobs", true,
         [&](const std::string& value) { common.jobs = whole_number(value, "the number of jobs", 1, most_jobs); }},
        {'f', "force", false, [&](const std::string&) { common.force = true; }},
        {'q', "quiet", false, [&](const std::string&) { common.quiet = true; }},
        {'\0', "help", false, [&](const std::string&) { common.help = true; }},
        {'\0', "version", false, [&](const std::string&) { common.version = true; }},
    };
}

}  // namespace dm::sound
