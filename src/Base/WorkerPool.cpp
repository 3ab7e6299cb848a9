#include "Base/WorkerPool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace worker_pool {

namespace {

// One call's share-out: the work, and how many helpers are still in it.
struct Batch {
    const std::function<void()>* work;
    int helpers;
    std::mutex guard;
    std::condition_variable done;
};

// The threads of the process, started when a call first needs them and kept
// until the process ends. A call takes the idle ones it needs and starts
// more only when too few are idle, so that calls from several threads (or
// from work itself) each get helpers of their own and never wait for
// another call's.
class Pool {
public:
    ~Pool() {
        {
            const std::lock_guard<std::mutex> lock(guard);
            stopping = true;
        }
        for (const auto& helper : helpers) {
            helper->wake.notify_one();
        }
        for (const auto& helper : helpers) {
            helper->thread.join();
        }
    }

    // Up to `wanted` helpers, each given `batch`; fewer when no more thread
    // can be started.
    int hand_out(Batch& batch, int wanted) {
        std::vector<Helper*> taken;
        const std::lock_guard<std::mutex> lock(guard);
        while (static_cast<int>(taken.size()) < wanted && !idle.empty()) {
            taken.push_back(idle.back());
            idle.pop_back();
        }
        while (static_cast<int>(taken.size()) < wanted) {
            Helper* helper = start();
            if (helper == nullptr) {
                break;
            }
            taken.push_back(helper);
        }
        batch.helpers = static_cast<int>(taken.size());
        for (Helper* helper : taken) {
            helper->batch = &batch;
            helper->wake.notify_one();
        }
        return batch.helpers;
    }

    int started() {
        const std::lock_guard<std::mutex> lock(guard);
        return static_cast<int>(helpers.size());
    }

private:
    struct Helper {
        std::thread thread;
        Batch* batch = nullptr;
        std::condition_variable wake;
    };

    // A new helper, or null when the system cannot start another thread
    // (no memory for its stack, a process limit). Called with `guard` held.
    Helper* start() {
        try {
            helpers.reserve(helpers.size() + 1);
            auto helper = std::make_unique<Helper>();
            helper->thread = std::thread(&Pool::serve, this, helper.get());
            helpers.push_back(std::move(helper));
            return helpers.back().get();
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
        return nullptr;
    }

    void serve(Helper* self) {
        std::unique_lock<std::mutex> lock(guard);
        for (;;) {
            self->wake.wait(lock, [&] { return self->batch != nullptr || stopping; });
            if (self->batch == nullptr) {
                return;
            }
            Batch* batch = self->batch;
            lock.unlock();
            (*batch->work)();  // guarded: it never throws
            lock.lock();
            self->batch = nullptr;
            idle.push_back(self);  // before the batch ends, so that the next call finds it
            const std::lock_guard<std::mutex> batch_lock(batch->guard);
            if (--batch->helpers == 0) {
                batch->done.notify_one();
            }
        }
    }

    std::mutex guard;
    std::vector<std::unique_ptr<Helper>> helpers;  // every thread started
    std::vector<Helper*> idle;
    bool stopping = false;
};

Pool& pool() {
    static Pool threads;
    return threads;
}

}  // namespace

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

int threads_started() { return pool().started(); }

void run(int threads, std::atomic<std::int64_t>& next, std::int64_t stop,
         const std::function<void()>& work) {
    std::exception_ptr failure;
    std::mutex failure_mutex;
    const std::function<void()> guarded = [&]() {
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
    Batch batch{&guarded, 0, {}, {}};
    if (threads > 1 && pool().hand_out(batch, threads - 1) > 0) {
        guarded();
        std::unique_lock<std::mutex> lock(batch.guard);
        batch.done.wait(lock, [&] { return batch.helpers == 0; });
    } else {
        guarded();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace worker_pool
