#pragma once

// The run's threads and their locks: the C++ library's, or, where the system
// has none (WASI, whose C++ library is built without them), stand-ins for the one thread,
// which never waits, since nothing else runs that it could wait for.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#if !defined(_LIBCPP_HAS_NO_THREADS)
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace dm::sound {

#if defined(_LIBCPP_HAS_NO_THREADS)

constexpr bool has_threads = false;

struct Mutex {
    void lock() {}
    void unlock() {}
};

struct Guard {
    explicit Guard(Mutex& /*mutex*/) {}
};

struct UniqueLock {
    explicit UniqueLock(Mutex& /*mutex*/) {}
    void lock() {}
    void unlock() {}
};

struct Condition {
    void notify_all() {}
    void wait(UniqueLock& /*lock*/) {}
    template <typename Duration>
    void wait_for(UniqueLock& /*lock*/, Duration /*duration*/) {}
};

// Runs `work` once, here and now, whatever the count.
class Workers {
public:
    Workers(std::size_t /*count*/, const std::function<void()>& work) { work(); }
    void join() {}
};

inline std::size_t processors() { return 1; }

#else

constexpr bool has_threads = true;

using Mutex = std::mutex;
using Guard = std::lock_guard<std::mutex>;
using UniqueLock = std::unique_lock<std::mutex>;
using Condition = std::condition_variable;

// Runs `work` on `count` threads of its own, until join.
class Workers {
public:
    Workers(std::size_t count, const std::function<void()>& work) {
        for (std::size_t k = 0; k < count; ++k) {
            threads_.emplace_back(work);
        }
    }
    void join() {
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

private:
    std::vector<std::thread> threads_;
};

inline std::size_t processors() { return std::max(1U, std::thread::hardware_concurrency()); }

#endif

// What --help says of -j, after the option's name.
inline std::string jobs_help(long most) {
    const std::string range = "1 to " + std::to_string(most);
    if (has_threads) {
        return "threads, as many files at once, " + range + " (default: the processors)";
    }
    return range +
           ", for the command lines of other systems: this one\n"
           "                         has no threads and converts the files one after another,\n"
           "                         with no progress bar";
}

}  // namespace dm::sound
