#pragma once
#include "radio/codec.h"
