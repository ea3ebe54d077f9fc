// The runtime's headers by role, for a file that is yet to take only the ones
// it uses: fixed-point arithmetic, the status codes and shared constants, the
// host services, and text and time formatting.
#pragma once

#include "runtime/constants.h"
#include "runtime/fixed.h"
#include "runtime/host.h"
#include "runtime/text.h"
