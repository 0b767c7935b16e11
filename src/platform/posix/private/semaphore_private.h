#pragma once

#include <semaphore>

using Semaphore = std::counting_semaphore<>;
