#pragma once

#include "agent/media/rate/RateStage.h"
