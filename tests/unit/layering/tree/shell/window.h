#pragma once
#include "server/link.h"
#include "radio/codec.h"
#include "config/settings.h"
#include "components/port.h"
#include "wavepost_version.h"
#include "bench/frames.h"
#include "relay/relay.h"
