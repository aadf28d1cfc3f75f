// The wiping buffers live in the base library, below every other one.
#pragma once

#include "base/secure_buffer.h"
