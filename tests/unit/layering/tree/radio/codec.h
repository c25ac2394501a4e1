#pragma once
// #include "shell/window.h" in a comment is no include
#include "components/port.h"
#include "config/settings.h"

#include "shell/window.h"
