// wavepost-service: Wavepost's headless road alone, for a box without a desktop. It links no window
// toolkit; --headless is accepted and changes nothing, except that --check refuses it.
#include "service/headless_run.h"

int main(int argc, char **argv)
{
    return wavepost::runProgram(argc, argv, nullptr);
}
