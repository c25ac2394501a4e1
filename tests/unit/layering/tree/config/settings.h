#pragma once
#include "cipher/box.h"
#include "core/guard.h"
#include "radio/codec.h"
