#include "search/strength.h"

float targetNps = 0.0f;
uint8_t throttleActive = 0;
