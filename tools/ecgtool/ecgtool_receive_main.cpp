// ecgtool-receive: `ecgtool receive` in a program of its own, because the
// serial ports are reached through Qt; ecgtool hands its whole command line
// over, argv[1] is "receive".

#include "receive_command.h"

int main(int argc, char** argv) { return argc < 2 ? 1 : RunReceiveCommand(argc - 1, argv + 1); }
