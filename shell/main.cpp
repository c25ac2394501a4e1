// Wavepost: the relay between a radio modem on a serial port and the Nexora server.
#include "shell/program_run.h"

int main(int argc, char **argv)
{
    return wavepost::runProgram(argc, argv, &wavepost::runWithWindow);
}
