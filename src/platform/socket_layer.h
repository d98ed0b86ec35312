#pragma once
// The socket library that Bluetooth links need. Windows has to start and
// release it; elsewhere sockets need no set-up and both calls succeed.

// 0 when started, else the system's error code.
int StartSocketLayer();
// 0 when released, else the system's error code.
int StopSocketLayer();
