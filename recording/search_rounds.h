#pragma once

// The gain search as a tree of decisions whose encodes its caller makes, a
// round of them at a time. Every encode that the search needs decides which
// way it goes on, and so which encode it needs next; a round hands out the
// one needed next and then, breadth first, those that the decisions after it
// may need, so that a caller with threads to spare encodes them at once.
// Whatever the rounds' widths and the order of the results, the search makes
// the same needed encodes in the same order and finds the same gain.
//
// The state is plain bytes that a C caller may hold and copy: no pointers,
// nothing allocated.

#include <cstddef>
#include <cstdint>

#include "recording_levels.h"

namespace dm::recording {

// Encodes at most this many times in one search, no gain first.
constexpr unsigned most_tries = 14;

// The SNR against the gain is one broad hump: a Fibonacci search of the
// grid, index i for gain -i, over a length of 233 whose points past the grid
// are worse than any on it.
inline constexpr int fibonacci[] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
constexpr int widest_section = 12;

// Quality is what an encode measures, and Better(a, b) whether a has the
// higher SNR.
template <typename Quality, bool (*Better)(const Quality&, const Quality&)>
class SearchRounds {
public:
    void begin() { *this = SearchRounds(); }

    // Whether this is a state that begin() and the calls after it can leave:
    // the others would index past the arrays.
    bool valid() const {
        if (mark_ != begun || k_ < 2 || k_ > widest_section || low_ < -1 ||
            low_ > fibonacci[widest_section] - 1 - fibonacci[k_] || tries_ > most_tries) {
            return false;
        }
        // Each section needs two encodes at most at its first decision and
        // one at each after it; its louder point is always on the grid.
        const unsigned to_come = (tries_ == 0 ? 1U : 0U) + (k_ >= 3 ? static_cast<unsigned>(k_ - 1) : 0U);
        if (tries_ + to_come > most_tries || (k_ >= 3 && low_ + fibonacci[k_ - 2] >= static_cast<int>(gain_count))) {
            return false;
        }
        for (unsigned t = 0; t < tries_; ++t) {
            if (!is_gain(tried_gains_[t])) {
                return false;
            }
        }
        for (const std::uint8_t slot : slots_) {
            if (slot > given_back) {
                return false;
            }
        }
        return true;
    }

    bool done() const { return tries_ != 0 && k_ < 3; }

    // Whether a gain handed out has not come back yet.
    bool round_open() const {
        for (const std::uint8_t slot : slots_) {
            if (slot == handed_out) {
                return true;
            }
        }
        return false;
    }

    // Hands out at most `width` gains into `gains`, the one needed first;
    // returns how many. Only between rounds.
    unsigned round(unsigned width, int* gains) {
        unsigned handed = 0;
        const auto hand = [&](int gain) {
            std::uint8_t& slot = slots_[slot_of(gain)];
            if (handed < width && slot == unused && needed(gain) == nullptr) {
                slot = handed_out;
                gains[handed++] = gain;
            }
        };
        if (tries_ == 0) {
            hand(no_gain);
        }
        // Sections still open, each to be cut at two points: at most one for
        // each decision still to make from here, 2^10 - 1.
        struct Section {
            int low;
            int k;
        };
        Section queue[1 << (widest_section - 2)];
        std::size_t head = 0;
        std::size_t tail = 0;
        if (k_ >= 3) {
            queue[tail++] = {low_, k_};
        }
        while (head < tail && handed < width) {
            const Section section = queue[head++];
            const int first = section.low + fibonacci[section.k - 2];
            const int second = section.low + fibonacci[section.k - 1];
            const bool second_on_grid = second < static_cast<int>(gain_count);
            hand(-first);
            if (second_on_grid) {
                hand(-second);
            }
            if (section.k > 3) {
                // The quieter point can do better only when it is on the grid.
                if (second_on_grid) {
                    queue[tail++] = {first, section.k - 1};
                }
                queue[tail++] = {section.low, section.k - 1};
            }
        }
        return handed;
    }

    // Takes the quality of a gain handed out in this round and goes on as
    // far as the results reach; false, changing nothing, for a gain not
    // handed out or already given back. A round's results that the search
    // has not needed by the round's end are forgotten: handed out breadth
    // first, none of them is needed later.
    bool give(int gain, const Quality& quality) {
        const std::size_t slot = slot_of(gain);
        if (slots_[slot] != handed_out) {
            return false;
        }
        slots_[slot] = given_back;
        given_[slot] = quality;
        advance();
        if (!round_open()) {
            for (std::uint8_t& each : slots_) {
                each = unused;
            }
        }
        return true;
    }

    // The needed encodes so far, in the order of the search.
    unsigned tries() const { return tries_; }
    int tried_gain(unsigned t) const { return tried_gains_[t]; }
    const Quality& tried(unsigned t) const { return tried_[t]; }

    // The try with the best SNR, the first of equals; 0 before any.
    unsigned best() const {
        unsigned best = 0;
        for (unsigned t = 1; t < tries_; ++t) {
            best = Better(tried_[t], tried_[best]) ? t : best;
        }
        return best;
    }

private:
    static constexpr std::uint32_t begun = 0x646D7372;  // "dmsr"
    enum Slot : std::uint8_t { unused, handed_out, given_back };

    static std::size_t slot_of(int gain) { return gain == no_gain ? gain_count : static_cast<std::size_t>(-gain); }

    const Quality* needed(int gain) const {
        for (unsigned t = 0; t < tries_; ++t) {
            if (tried_gains_[t] == gain) {
                return &tried_[t];
            }
        }
        return nullptr;
    }

    // The result of a gain as the search needs it: one it needed before, or
    // one given back in this round, which it needs now.
    const Quality* result(int gain) {
        if (const Quality* known = needed(gain)) {
            return known;
        }
        const std::size_t slot = slot_of(gain);
        if (slots_[slot] != given_back) {
            return nullptr;
        }
        tried_gains_[tries_] = gain;
        tried_[tries_] = given_[slot];
        return &tried_[tries_++];
    }

    void advance() {
        if (tries_ == 0 && result(no_gain) == nullptr) {
            return;
        }
        while (k_ >= 3) {
            const int first = low_ + fibonacci[k_ - 2];
            const int second = low_ + fibonacci[k_ - 1];
            const Quality* louder = result(-first);
            if (louder == nullptr) {
                return;
            }
            const Quality* quieter = nullptr;
            if (second < static_cast<int>(gain_count)) {
                quieter = result(-second);
                if (quieter == nullptr) {
                    return;
                }
            }
            if (quieter != nullptr && Better(*quieter, *louder)) {
                low_ = first;
            }
            --k_;
        }
    }

    std::uint32_t mark_ = begun;
    // The open section of grid indices, low_ to low_ + fibonacci[k_].
    int low_ = -1;
    int k_ = widest_section;
    unsigned tries_ = 0;
    int tried_gains_[most_tries] = {};
    Quality tried_[most_tries] = {};
    // This round's gains by grid index, no gain last.
    std::uint8_t slots_[gain_count + 1] = {};
    Quality given_[gain_count + 1] = {};
};

}  // namespace dm::recording
