/*
 * Reads the command line against a table of options and words names for messages.
 * parse_command_line finds the Option for each argument and calls its take function, which stores
 * the value; common_options builds the shared part of that table, with whole_number checking the
 * numbers. Whatever cannot be accepted is thrown as a UsageError. The messages show the user's
 * text through quoted, which relies on printable_length to find the bytes that need escapes.
 */
#include "command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace dm::sound {
namespace {

// The length of the UTF-8 character at `at` when it is one that a terminal
// prints as it is, else 0: a control character, a byte of no character, a
// line or paragraph separator or a noncharacter.
std::size_t printable_length(const std::string& text, std::size_t at) {
    // char may be signed, and then bytes from 0x80 up would compare as negative. `at` must lie
    // within the text.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return lead >= 0x20 && lead != 0x7F ? 1 : 0;
    }
    std::size_t length = 0;
    char32_t code = 0;
    // Leads C0 and C1 could only start overlong forms, F5 and above would pass 0x10FFFF, and 80 to
    // BF only continue a character; all of them end in the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07U;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0U) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 << 6 | 0x29 =
        // 0xE9.
        code = code << 6 | (byte(at + k) & 0x3FU);
    }
    // The least code that needs each length, where 2 is the shortest length to get here. E0 80 80
    // decodes to 0, below 0x800, and so is overlong.
    constexpr std::array<char32_t, 5> shortest = {0, 0, 0x80, 0x800, 0x10000};  // by length
    const bool overlong = code < shortest.at(length);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // ASCII returned above, so this catches 0x80 to 0x9F, the control characters that take two
    // bytes.
    const bool control = code <= 0x9F;
    const bool separator = code == 0x2028 || code == 0x2029;
    // The mask drops the lowest bit and the plane, so the last two codes of each plane match:
    // 0x1FFFE and 0x1FFFF both give 0xFFFE.
    const bool noncharacter = (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFEU) == 0xFFFE;
    if (overlong || surrogate || code > 0x10FFFF || control || separator || noncharacter) {
        return 0;
    }
    return length;
}

// What a shell's double quotes and a C string both take as it is.
bool plain_in_double_quotes(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass because the caller checks separately that they form printable
    // characters. Characters such as $, the backquote, the backslash and the double quote are left
    // out, as they keep a meaning inside double quotes.
    return byte >= 0x80 || (std::isalnum(byte) != 0) || std::string(" %+,-./:@]_'").find(c) != std::string::npos;
}

std::string escaped(unsigned char byte) {
    switch (byte) {
        case '\a':
            return "\\a";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\v':
            return "\\v";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            break;
    }
    // All three digits are written, so a digit that follows in the text is not read as part of the
    // escape. Byte 27 gives 0, 3 and 3, thus \033.
    const std::array<char, 5> octal = {'\\', static_cast<char>('0' + (byte >> 6)),
                                       static_cast<char>('0' + ((byte >> 3) & 7U)),
                                       static_cast<char>('0' + (byte & 7U)), '\0'};
    return octal.data();
}

// The name must match in full; abbreviations are not accepted. The result refers into options, and
// parse_command_line compares its address to notice repeats.
const Option& long_option(const std::vector<Option>& options, const std::string& name) {
    const auto found =
        std::find_if(options.begin(), options.end(), [&](const Option& option) { return name == option.long_name; });
    if (found == options.end()) {
        throw UsageError("unknown option " + quoted("--" + name));
    }
    return *found;
}

// Options without a letter hold '\0' here, which no character of an argument equals, so they
// cannot be matched by accident.
const Option& short_option(const std::vector<Option>& options, char name) {
    const auto found =
        std::find_if(options.begin(), options.end(), [&](const Option& option) { return name == option.short_name; });
    if (found == options.end()) {
        throw UsageError("unknown option " + quoted(std::string("-") + name));
    }
    return *found;
}

std::string option_names(const Option& option) {
    const std::string long_name = std::string("'--") + option.long_name + "'";
    return option.short_name == '\0' ? long_name : long_name + " (-" + option.short_name + ")";
}

}  // namespace

std::string quoted(const std::string& text) {
    bool escapes = false;
    bool single_quote = false;
    bool double_quotes_do = true;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = printable_length(text, at);
        escapes = escapes || length == 0;
        single_quote = single_quote || text[at] == '\'';
        // The first byte is enough: the further bytes of a printable character are all 0x80 or
        // above.
        double_quotes_do = double_quotes_do && plain_in_double_quotes(text[at]);
        // A byte that is not printable is stepped over alone, so the character after it is still
        // recognized.
        at += std::max<std::size_t>(length, 1);
    }
    // A quote among harmless characters reads best in double quotes: "it's".
    if (single_quote && !escapes && double_quotes_do) {
        return '"' + text + '"';
    }
    // Builds shell words that join into one: a, newline, b becomes 'a'$'\n''b'. One quote is open
    // at the start of every pass, plain or $'...', and in_escapes tells which.
    std::string shown = "'";
    bool in_escapes = false;  // within $'...'
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = printable_length(text, at);
        if (length == 0) {
            shown += in_escapes ? "" : "'$'";
            shown += escaped(static_cast<unsigned char>(text[at]));
            in_escapes = true;
            ++at;
            continue;
        }
        if (text[at] == '\'') {
            // Closes the open quote, adds an escaped one and opens plain quotes again. That holds
            // after escapes too, as both kinds close with the same character.
            shown += "'\\''";
        } else {
            shown += in_escapes ? "''" : "";
            shown.append(text, at, length);
        }
        in_escapes = false;
        at += length;
    }
    return shown + "'";
}

std::vector<std::string> parse_command_line(int argc, char** argv, const std::vector<Option>& options) {
    std::vector<std::string> files;
    std::vector<const Option*> given;
    const auto take = [&](const Option& option, const std::string& value) {
        if (option.takes_value) {
            // Options are told apart by address, so the long and the short form of one option
            // count as the same. Flags are not recorded and may be repeated.
            if (std::find(given.begin(), given.end(), &option) != given.end()) {
                throw UsageError("option " + option_names(option) + " is given twice");
            }
            given.push_back(&option);
        }
        // Values are stored as they are read, so a fault further on leaves the earlier ones set.
        option.take(value);
    };
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone "-" and an empty argument count as files, and so does everything after "--".
        if (options_ended || argument == "-" || argument.empty() || argument[0] != '-') {
            files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        const auto value_after = [&](const std::string& shown) {
            if (i + 1 >= argc) {
                throw UsageError("option " + quoted(shown) + " needs a value");
            }
            // Moving i on keeps the main loop from reading the value again. The value is taken as
            // it stands, even when it begins with a dash.
            return std::string(argv[++i]);
        };
        if (argument.starts_with("--")) {
            const std::size_t equals = argument.find('=');
            // For "--rate=8000" equals is 6, so the name is the 4 characters from position 2 and
            // the value starts at 7.
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const Option& option = long_option(options, name);
            if (!option.takes_value) {
                if (equals != std::string::npos) {
                    throw UsageError("option " + quoted("--" + name) + " takes no value");
                }
                take(option, "");
            } else {
                // Only the first '=' separates: "--output=a=b" gives "a=b". "--output=" gives an
                // empty value and does not reach for the next argument.
                take(option, equals != std::string::npos ? argument.substr(equals + 1) : value_after("--" + name));
            }
            continue;
        }
        // Short options, flags grouped, a value joined or in the next argument.
        for (std::size_t k = 1; k < argument.size(); ++k) {
            const Option& option = short_option(options, argument[k]);
            if (!option.takes_value) {
                take(option, "");
                continue;
            }
            // In "-fqr8000" f and q are flags, and r takes the rest, "8000". An '=' is not skipped
            // here, so "-r=8000" hands over "=8000", which whole_number refuses.
            take(option,
                 k + 1 < argument.size() ? argument.substr(k + 1) : value_after(std::string("-") + argument[k]));
            // The rest of the argument was the value, or there was none, so no letters are left to
            // read.
            break;
        }
    }
    return files;
}

// Nine digits at most fit a 32-bit long, so strtol cannot overflow. Other text, also with a sign
// or a space, becomes -1 and is refused by the range, which requires low to be at least 0. Leading
// zeros are accepted and read as decimal: "0012" is 12.
long whole_number(const std::string& text, const std::string& what, long low, long high) {
    const bool digits_only = !text.empty() && text.size() <= 9 &&
                             std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const long value = digits_only ? std::strtol(text.c_str(), nullptr, 10) : -1;
    if (value < low || value > high) {
        throw UsageError(what + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not " + quoted(text));
    }
    return value;
}

// The functions keep a reference to common, so it must outlive the returned options. An option
// with '\0' as its letter has only the long form.
std::vector<Option> common_options(CommonOptions& common) {
    return {
        {'r', "rate", true,
         [&](const std::string& value) { common.rate = whole_number(value, "the rate", lowest_rate, highest_rate); }},
        {'o', "output", true, [&](const std::string& value) { common.output = value; }},
        {'\0', "output-dir", true,
         [&](const std::string& value) {
             if (value.empty()) {
                 throw UsageError("an empty name is no folder for --output-dir");
             }
             common.output_folder = value;
         }},
        {'j', "jobs", true,
         [&](const std::string& value) { common.jobs = whole_number(value, "the number of jobs", 1, most_jobs); }},
        {'f', "force", false, [&](const std::string&) { common.force = true; }},
        {'q', "quiet", false, [&](const std::string&) { common.quiet = true; }},
        {'h', "help", false, [&](const std::string&) { common.help = true; }},
        {'\0', "version", false, [&](const std::string&) { common.version = true; }},
    };
}

}  // namespace dm::sound
