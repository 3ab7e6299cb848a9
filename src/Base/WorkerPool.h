// The program's one way to share work out to threads: the model reader, the
// smooth normals and the frame all hand out numbered work items through it.
//
// Threads take the items in increasing order, one at a time, so the work an
// item does must not depend on which thread runs it or when; then the result
// is the same for every thread count. When the system cannot start another
// thread (no memory for its stack, a process limit), the work goes on with
// the threads that did start, down to the calling one alone: fewer threads,
// the same result.
//
// The threads are started once, when a call first needs them, and serve
// every later call until the process ends.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>

namespace worker_pool {

// The most threads a frame or a model reading is shared out to.
constexpr int max_threads = 64;

// The processors the scheduler lets this process run on (its affinity mask),
// at most max_threads.
int default_threads();

// How many threads the process has started for its calls so far.
int threads_started();

// Runs work() on up to `threads` threads, the calling one included, and
// rethrows the first exception any of them ended with once all have
// finished. Each work() takes items by incrementing `next` until it reaches
// `stop` (keeping whatever it needs across items, such as buffers, for
// itself); on a failure `next` is set to `stop`, so that the others end after
// their current item.
void run(int threads, std::atomic<std::int64_t>& next, std::int64_t stop,
         const std::function<void()>& work);

// Runs item(i) for every i in [0, count) on up to `threads` threads.
template <typename Item>
void for_each(std::int64_t count, int threads, const Item& item) {
    std::atomic<std::int64_t> next{0};
    const int useful = static_cast<int>(std::min<std::int64_t>(threads, count));
    run(useful, next, count, [&]() {
        for (std::int64_t i = next++; i < count; i = next++) {
            item(i);
        }
    });
}

}  // namespace worker_pool
