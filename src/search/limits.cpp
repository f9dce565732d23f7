#include "search/limits.h"

SearchLimits Limits = {{5.0f, 5.0f}, 0, 0, 1.0f};
