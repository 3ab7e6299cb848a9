/*
 * Settles a request's thread count, the pool's default when 0 or less, and turns degrees into
 * radians.
 */
#include "Job/Request.h"

#include "Base/WorkerPool.h"

int request_threads(const Request& request) {
    return request.threads > 0 ? request.threads : worker_pool::default_threads();
}

double degrees_to_radians(double degrees) { return (degrees * 3.141592653589793) / 180.0; }
