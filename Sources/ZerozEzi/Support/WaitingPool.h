#pragma once
#include <QThreadPool>

// The desk's own threads for work that waits on the outside world (a socket, a child process,
// a bus, the network, a disk that can stall) or runs long: a thread for each wait under way, up
// to maxThreads, apart from Qt's shared pool. Made once and never destroyed, so nothing joins a
// wait at exit; the waits themselves end at quit (SocketIO::endWaits, ChildProcess::endWaits).
namespace WaitingPool {
inline constexpr int maxThreads = 64;
[[nodiscard]] QThreadPool &shared();
}
