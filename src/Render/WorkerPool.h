// The threads a frame is shared out to: how many a process may use, and one
// routine that hands out numbered work items to them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace worker_pool {

// The most threads a frame or a model reading is shared out to.
constexpr int max_threads = 64;

// The processors the scheduler lets this process run on (its affinity mask),
// at most max_threads.
int default_threads();

// Runs work() on `threads` threads, the calling one included, and rethrows
// the first exception any of them ended with once all have finished. Each
// work() takes items by incrementing `next` until it reaches `stop`; on a
// failure `next` is set to `stop`, so that the others end after their
// current item.
void run(int threads, std::atomic<std::int64_t>& next, std::int64_t stop,
         const std::function<void()>& work);

}  // namespace worker_pool
