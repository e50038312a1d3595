#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dm::sound {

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
// handlers in order. "--" ends the options; "-" alone is a file name.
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
};

// -r, -o, -j, -f, -q, --help and --version, into `common`.
std::vector<Option> common_options(CommonOptions& common);

}  // namespace dm::sound
