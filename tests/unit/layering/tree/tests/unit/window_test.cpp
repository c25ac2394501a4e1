#include "support/fake.h"
#include "shell/window.h"
#include "bench/frames.h"
