#include "Base/WorkerPool.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace worker_pool {

int default_threads() {
#ifdef __linux__
    cpu_set_t allowed;  // the processors the scheduler lets this process use
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return std::min(CPU_COUNT(&allowed), max_threads);
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min(n, static_cast<unsigned>(max_threads)));
}

void run(int threads, std::atomic<std::int64_t>& next, std::int64_t stop,
         const std::function<void()>& work) {
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto guarded = [&]() {
        try {
            work();
        } catch (...) {
            next = stop;
            const std::lock_guard<std::mutex> lock(failure_mutex);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(static_cast<std::size_t>(std::max(threads - 1, 0)));
        for (int i = 1; i < threads; ++i) {
            pool.emplace_back(guarded);
        }
    } catch (const std::system_error&) {  // no thread to be had: go on with those there are
    } catch (const std::bad_alloc&) {
    }
    guarded();
    for (std::thread& t : pool) {
        t.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace worker_pool
