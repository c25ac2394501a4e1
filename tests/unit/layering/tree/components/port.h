#pragma once
#include "core/guard.h"
#include "config/settings.h"
