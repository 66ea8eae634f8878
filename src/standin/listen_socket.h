// Listening TCP socket for the server stand-ins.
#pragma once

// A socket listening on 0.0.0.0:port, or -1 (errno set) when it cannot listen.
int standin_listen(int port);
