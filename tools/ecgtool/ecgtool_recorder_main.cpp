// ecgtool-recorder: `ecgtool receive` and `ecgtool record` in a program of
// their own, because the serial ports are reached through Qt; ecgtool hands
// its whole command line over, argv[1] is the command.

#include "receive_command.h"
#include "record_command.h"

#include <cstring>

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "receive") == 0)
        return RunReceiveCommand(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "record") == 0)
        return RunRecordCommand(argc - 1, argv + 1);
    return 2;
}
