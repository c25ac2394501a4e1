#pragma once
#include "wavepost_version.h"
  #  include "support/fake.h"
