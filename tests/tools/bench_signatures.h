// Benchmark node counts: signatures of the search and the evaluation.
#pragma once

// A change that alters the search or an evaluation on purpose updates these values
// in the same commit: the "-bench -d 9" counts with the hand-crafted evaluation and
// with the network the build embeds by default (train/nets/default.bin), and the
// count of the bare "bench" word with that network, which distributed testing
// registers as the signature of a build.
constexpr long long HCE_BENCH_NODES = 559106;
constexpr long long NETWORK_BENCH_NODES = 581995;
constexpr long long BENCH_WORD_NODES = 2611825;
