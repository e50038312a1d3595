/*
 * Decides for each intercepted call whether it is the one to fail. The first call reads the plan
 * from the environment into static storage; after that, each call raises the count of its kind and
 * is compared with the plan. A matching shrink cuts the input before the answer is returned, so
 * before the caller goes on.
 */
#include "fault_plan.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// One call of one kind, named as "<call>:<n>", and what follows it.
struct Occasion {
    // No kind has index -1, so this matches no call.
    int call = -1;
    unsigned long occurrence = 0;
    std::string_view rest;
};

// "<call>:3:100" gives the index of the call, occurrence 3 and the rest ":100". Without digits the
// occurrence stays 0, which never matches, as counting starts at 1. `rest` points into the text,
// which must outlive it.
Occasion read_occasion(const CallNames& kinds, std::string_view text) {
    Occasion result;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return result;
    }
    for (int call = 0; call < kinds.count; ++call) {
        if (text.substr(0, colon) == kinds.names[call]) {
            result.call = call;
        }
    }
    const char* const end = text.data() + text.size();
    const char* const number_end = std::from_chars(text.data() + colon + 1, end, result.occurrence).ptr;
    result.rest = std::string_view(number_end, static_cast<std::size_t>(end - number_end));
    return result;
}

struct Plan {
    bool logging = false;
    Occasion failing;
    Occasion shrinking;
    unsigned long long shrunk_length = 0;
};

Plan read_plan(const CallNames& kinds) {
    Plan result;
    const char* setting = std::getenv("DM_INJECT_FAULT");
    if (setting == nullptr) {
        return result;
    }
    result.logging = true;
    result.failing = read_occasion(kinds, setting);
    if (const char* shrink = std::getenv("DM_INJECT_SHRINK")) {
        result.shrinking = read_occasion(kinds, shrink);
        const std::string_view rest = result.shrinking.rest;
        if (rest.starts_with(':')) {
            std::from_chars(rest.data() + 1, rest.data() + rest.size(), result.shrunk_length);
        } else {
            // Without a length the shrinking is switched off.
            result.shrinking.call = -1;
        }
    }
    return result;
}

// Not a function's static: on Windows its guard takes a lock, which allocates.
Plan plan;
bool plan_read = false;
constexpr int most_kinds = 32;
// Indexed by kind, so `call` must stay below most_kinds.
unsigned long occurrences[most_kinds];

// "<call> <n>" and what happens to it, as one line.
void log_call(const char* name, unsigned long occurrence, std::string_view what) {
    // The longest text, 18 characters, a 20-digit count, the space and the line end leave 24
    // characters for the name.
    char line[64];
    char* end = std::copy_n(name, std::strlen(name), line);
    *end++ = ' ';
    end = std::to_chars(end, line + sizeof line, occurrence).ptr;
    end = std::copy(what.begin(), what.end(), end);
    *end++ = '\n';
    write_log(line, static_cast<std::size_t>(end - line));
}

}  // namespace

bool planned_to_fail(const CallNames& kinds, int call) {
    if (!plan_read) {
        plan = read_plan(kinds);
        plan_read = true;
    }
    const unsigned long occurrence = ++occurrences[call];
    if (plan.shrinking.call == call && plan.shrinking.occurrence == occurrence) {
        shrink_input(plan.shrunk_length);
        log_call(kinds.names[call], occurrence, " shrinks the input");
    }
    const bool failing = plan.failing.call == call && plan.failing.occurrence == occurrence;
    if (plan.logging) {
        log_call(kinds.names[call], occurrence, failing ? " fails" : "");
    }
    return failing;
}
