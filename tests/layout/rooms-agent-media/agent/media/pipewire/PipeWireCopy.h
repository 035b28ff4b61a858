#pragma once

#include "agent/media/capture/ScreenCapturer.h"
