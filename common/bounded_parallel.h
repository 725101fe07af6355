#pragma once
// Work over many devices by a bounded group of threads: each item is taken once, by whichever
// worker is free; the calling thread works too. Fewer threads than asked for (the system
// refused one) only make the pass slower. With a stop flag, items not yet taken when it is set
// are left undone.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace common {

template <typename Work>
void ForEachBounded(std::size_t count, int parallelism, Work&& work, const std::atomic<bool>* stop = nullptr) {
    if (count == 0) return;
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            if (stop && stop->load()) return;
            work(i);
        }
    };
    const std::size_t width = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(parallelism, 1)), 1, count);
    std::vector<std::jthread> workers;
    workers.reserve(width - 1);
    try {
        for (std::size_t w = 1; w < width; ++w) workers.emplace_back(worker);
    } catch (const std::system_error&) {
    }
    worker();
}

}  // namespace common
