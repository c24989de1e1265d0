// Where requests come from and answers go: a pseudo-terminal (and the line settings the
// program at the other end has set on it), or a TCP socket listening on 127.0.0.1.
// Not for framing or answering: those see only bytes and file descriptors.
#pragma once

#include <string>

#include "sim/options.h"

namespace torvane::sim {

struct PtyPort {
    int master = -1;  // the simulator's side: requests are read here, answers written
    int slave = -1;   // held open so the terminal outlives the tool's closing it
    std::string path;
    bool keepsParityEnable = false;  // see SeenOnPort
};

// A raw pseudo-terminal at 19200 baud; exits with an error when there is none.
PtyPort OpenPty();
void ClosePty(PtyPort& port);

// What the program at the other end has set: the two sides of a pseudo-terminal share
// one set of terminal settings, so the simulator's own slave descriptor shows them. Where
// the terminal drops parity-enable (Linux), input parity checking tells parity from none.
LineSettings SeenOnPort(const PtyPort& port);
std::string Describe(const LineSettings& line);

// A non-blocking socket listening on 127.0.0.1:port (0: a free port); sets `actual` to the
// port it got. Exits with an error when it cannot listen.
int ListenOnLoopback(long port, long& actual);
// A connection waiting on the listener, non-blocking and without Nagle's delay (a split
// answer's pieces must leave when they are written), or -1 when none waits.
int AcceptConnection(int listener);

}  // namespace torvane::sim
