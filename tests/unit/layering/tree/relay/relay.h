#include "server/link.h"
#include "relay/relay.h"
#include "shell/window.h"
