#include "Platform/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

void flushIfFree(FILE *stream)
{
    // A thread that holds the stream may hold it for ever; what it wrote is then its own.
    if (::ftrylockfile(stream) != 0)
        return;
    (void)::fflush_unlocked(stream);
    ::funlockfile(stream);
}

void endWithoutHandlers(int status, void *)
{
    ProcessEnd::endNow(status);
}

} // namespace

namespace ProcessEnd {

void withoutHandlersFromNowOn()
{
    (void)::on_exit(endWithoutHandlers, nullptr);
}

void flushOwnStreams()
{
    flushIfFree(stdout);
    flushIfFree(stderr);
}

void endNow(int status)
{
    flushOwnStreams();
    ::_exit(status);
}

} // namespace ProcessEnd
