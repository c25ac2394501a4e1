#include "server/link.h"
#include "radio/codec.h"
#include "../shell/window.h"
#include "nowhere.h"
#include <vector>
