#pragma once
#include "core/guard.h"
