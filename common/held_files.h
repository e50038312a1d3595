#pragma once

// The new files that an interrupt removes, in slots that the interrupt's
// handler reads without a lock; -j's limit keeps them fewer than the slots.

#include <array>
#include <atomic>
#include <cstddef>

namespace dm::sys {

class HeldFiles {
public:
    // The slot that now holds `path`, or -1 when every slot is taken.
    int hold(const char* path) {
        for (std::size_t slot = 0; slot < paths_.size(); ++slot) {
            const char* empty = nullptr;
            if (paths_[slot].compare_exchange_strong(empty, path)) {
                return static_cast<int>(slot);
            }
        }
        return -1;
    }

    void release(int slot) { paths_[static_cast<std::size_t>(slot)].store(nullptr); }

    // Gives `remove` each path held; takes no lock, so a handler may call it.
    template <typename Remove>
    void remove_each(Remove remove) const {
        for (const std::atomic<const char*>& held : paths_) {
            const char* path = held.load();
            if (path != nullptr) {
                remove(path);
            }
        }
    }

private:
    std::array<std::atomic<const char*>, 1024> paths_{};
};

}  // namespace dm::sys
