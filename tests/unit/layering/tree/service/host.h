#pragma once
#include "relay/relay.h"
#include "shell/window.h"
