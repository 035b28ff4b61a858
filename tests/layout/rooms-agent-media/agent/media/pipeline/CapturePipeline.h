#pragma once

#include "agent/media/rate/RateStage.h"
#include "agent/media/slot/EncoderSlot.h"
#include "agent/media/x11/X11Grabber.h"
