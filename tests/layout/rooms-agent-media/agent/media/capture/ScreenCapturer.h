#pragma once

#include "agent/media/frame/CapturedFrame.h"
