#include "platform/socket_layer.h"

#ifdef _WIN32
#include <winsock2.h>

int StartSocketLayer()
{
    WSADATA data;
    return WSAStartup(0x0202, &data);
}

int StopSocketLayer() { return WSACleanup() == 0 ? 0 : WSAGetLastError(); }
#else
int StartSocketLayer() { return 0; }
int StopSocketLayer() { return 0; }
#endif
