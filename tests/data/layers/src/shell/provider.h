// A higher layer that includes a lower one, as it may.
#pragma once

#include "snapshot/upward.h"
