#pragma once

// A counting semaphore for the pipeline's threads, which hand blocks to
// each other through them: acquire, try_acquire and release, as
// std::counting_semaphore has them. Each platform has its own in
// semaphore_private.h, which the include path of its build finds.
#include "semaphore_private.h"
