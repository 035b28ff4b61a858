#pragma once

#include "agent/media/pipewire/PipeWireCopy.h"
