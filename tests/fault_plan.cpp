/*
 * Decides from an environment variable, parsed at the first query, whether the current call of a
 * kind is to fail. Each query raises that kind's count, compares kind and count with the plan, and
 * logs the outcome when the variable is set. The plan and the counts last for the whole process.
 */
#include "fault_plan.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

struct Plan {
    bool logging = false;
    // Matches no index, so a setting without a colon or with an unknown name logs the calls but
    // fails none.
    int failing_call = -1;
    unsigned long failing_occurrence = 0;
};

Plan read_plan(const CallNames& kinds) {
    Plan result;
    const char* setting = std::getenv("DM_INJECT_FAULT");
    if (setting == nullptr) {
        return result;
    }
    result.logging = true;
    const std::string_view text(setting);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return result;
    }
    for (int call = 0; call < kinds.count; ++call) {
        if (text.substr(0, colon) == kinds.names[call]) {
            result.failing_call = call;
        }
    }
    // Without leading digits, or with a number out of range, this leaves 0, which the first call,
    // counted as 1, already passes. For a kind named x, "x:3" fails its third call alone.
    std::from_chars(text.data() + colon + 1, text.data() + text.size(), result.failing_occurrence);
    return result;
}

// Not a function's static: on Windows its guard takes a lock, which allocates.
Plan plan;
bool plan_read = false;
constexpr int most_kinds = 32;
unsigned long occurrences[most_kinds];

void log_call(const char* name, unsigned long occurrence, bool failing) {
    char line[48];
    char* end = std::copy_n(name, std::strlen(name), line);
    *end++ = ' ';
    end = std::to_chars(end, line + sizeof line, occurrence).ptr;
    if (failing) {
        const std::string_view fails = " fails";
        end = std::copy(fails.begin(), fails.end(), end);
    }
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
    const bool failing = plan.failing_call == call && plan.failing_occurrence == occurrence;
    if (plan.logging) {
        log_call(kinds.names[call], occurrence, failing);
    }
    return failing;
}
