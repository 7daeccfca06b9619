#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <cstring>

#include <benchmark/benchmark.h>

// Readers get the peer's bytes in chunks; stream benchmarks feed them the same way and set
// a plain memcpy of the same bytes beside them as the floor.
namespace ChunkedFeed {
inline constexpr qsizetype streamBytes = 64 << 20;
inline constexpr qsizetype chunkBytes = 64 << 10;

// Runs a fresh Splitter over the whole stream per iteration; counts what it returns.
template<typename Splitter>
void run(benchmark::State &state, const QByteArray &stream, const char *counter)
{
    qsizetype pieces = 0;
    for (auto _ : state) {
        Splitter splitter;
        for (qsizetype at = 0; at < stream.size(); at += chunkBytes) {
            const auto got = splitter.append(QByteArrayView(stream).sliced(at, std::min(chunkBytes, stream.size() - at)));
            pieces += got.size();
            benchmark::DoNotOptimize(got.constData());
        }
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters[counter] = benchmark::Counter(double(pieces) / double(state.iterations()));
}

inline void memcpyFloor(benchmark::State &state, const QByteArray &stream)
{
    QByteArray target(stream.size(), Qt::Uninitialized);
    for (auto _ : state) {
        for (qsizetype at = 0; at < stream.size(); at += chunkBytes) {
            std::memcpy(target.data() + at, stream.constData() + at, size_t(std::min(chunkBytes, stream.size() - at)));
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
}
