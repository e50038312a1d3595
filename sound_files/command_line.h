#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dm::sound {

// A name or value of the command line as a message shows it: in single
// quotes, as a POSIX shell would read it back ('take.wav'), its control
// characters and bytes that are not UTF-8 escaped so that none reaches the
// terminal raw, as GNU ls --quoting-style=shell-escape-always shows names.
std::string quoted(const std::string& text);

// A wrong command line: refused before anything is read or written.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Option {
    char short_name;        // or '\0'
    const char* long_name;  // without the leading "--"
    bool takes_value;
    std::function<void(const std::string& value)> take;  // throws UsageError
};

// The file names of the command line, the options given to the table's
// handlers in order. "--" ends the options; "-" alone is a file name. An
// option that takes a value is refused when given twice, as one of the two
// is almost surely a mistake; a flag may be repeated.
std::vector<std::string> parse_command_line(int argc, char** argv, const std::vector<Option>& options);

// A whole decimal number from `low` to `high`, or a UsageError naming `what`.
long whole_number(const std::string& text, const std::string& what, long low, long high);

constexpr long lowest_rate = 1000;
constexpr long highest_rate = 768000;
constexpr long most_jobs = 256;

// What both programs take.
struct CommonOptions {
    long rate = 0;  // 0 until given
    long jobs = 0;  // 0: the processors
    bool force = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> output;
    std::optional<std::string> output_folder;  // --output-dir
};

// -r, -o, --output-dir, -j, -f, -q, -h and --version, into `common`.
std::vector<Option> common_options(CommonOptions& common);

}  // namespace dm::sound
