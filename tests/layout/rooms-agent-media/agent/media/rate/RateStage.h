#pragma once

#include "agent/link/LinkFollower.h"
#include "agent/media/slot/EncoderSlot.h"
