#include "sim.h"
#include "radio/codec.h"
#include "server/link.h"
#include "support/fake.h"
