// fft/fft_tuning.h: the tuning thresholds of both FFT packages, in one place.
//
// Lengths are in doubles unless a line says points (a point is two doubles) or pairs (two
// neighbouring points, one vector of the pair kernels). None of these changes what a transform
// computes: every value here gives the same bits for every input, only at another speed, except
// the twiddle and weight runs of the table-free package, which trade accuracy for speed (their
// error bounds are stated in fft/fft_tablefree.h for the values below). Self-contained: no
// includes, constants only; the measurements behind the values are in bench/results/.
#pragma once

namespace fft {
namespace tuning {

// ---- Decomposition of one transform --------------------------------------------------------

// Blocks above this size are split recursively, quarter by quarter (depth first, so a block's
// lower levels find it in the caches); at most this size, the radix-4 stages of the quarters of
// one kind run together and the block is finished level by level. Larger: fewer calls, but the
// iterative levels pass over more than the first-level cache holds.
constexpr int kIterativeMax = 512;

// ---- Sharing among threads (convolution entries) -------------------------------------------

// Arrays shorter than this are transformed by one thread: below it the hand-over of the parts
// costs more than the work shared.
constexpr int kSharedMin = 1 << 15;
// The upper levels are shared stage by stage until there are kBlocksPerThread blocks for every
// thread, then each thread transforms whole blocks. More blocks balance the threads better; more
// shared levels pass over the whole array more often (a shared level has no cache locality).
constexpr int kBlocksPerThread = 4;
// ... but the shared levels stop before the blocks fall below this size, whose own levels then
// run out of one core's caches.
constexpr int kSharedBlockMin = 1 << 10;
// Pairs of a stage in one unit of the ranges handed to the threads: smaller balances better,
// larger costs fewer twiddle seeks (a range starts by replaying its source to its first pair).
constexpr int kStageGrain = 64;
// The most blocks a shared level may have (the size of the kind map of a level); it bounds the
// depth of the shared levels whatever the thread count.
constexpr int kMaxSharedBlocks = 1 << 14;

// ---- Radix-3 and radix-5 stage of the lengths 3 2^k and 5 2^k ----------------------------

// Points of the radix stage whose twiddles are the products of one value at the run's start and
// a value of the point's place in the run (a table of kRadixRun places per factor, formed per
// stage): a longer run evaluates fewer start values but keeps a larger table.
constexpr int kRadixRun = 64;
// Pairs of the radix stage a thread gets at least when the stage is shared (arrays of
// kSharedMin doubles or more).
constexpr int kRadixPartMin = 256;

// ---- Real split walk in bit-reversed order (fft/fft_rev_pairs.h) ----------------------------

// log2 of the pairs in a row of a long block: the weights of a row come from one angle per row
// and a table of this many row angles (addition theorems). Longer rows evaluate fewer angles but
// keep a larger table of row angles in registers and cache.
constexpr int kRevRowBits = 6;
// Rows a thread gets at least before a shared walk uses fewer threads: a row is little work.
constexpr int kSharedRows = 64;

// ---- Table-free twiddles and weights -------------------------------------------------------

// Points of a radix-4 stage between two exact evaluations of its twiddles: a longer run
// evaluates the library's sine and cosine less often but lets the three-term recurrence drift
// further (the error grows with the run length).
constexpr int kTwiddleRun = 64;
// Doubles of a real split step between two exact evaluations of its weights; as kTwiddleRun.
constexpr int kSplitRun = 256;
// Indices of a cosine or sine rotation between two exact evaluations of its weights; as
// kTwiddleRun.
constexpr int kRotRun = 128;
// The restart values of the stages on blocks of 2^kKeptSeedLowBits .. 2^kKeptSeedHighBits
// quarter-lengths are evaluated once per process and kept (the memory doubles with every bit
// more); longer stages evaluate theirs as they run, where the library calls weigh less.
constexpr int kKeptSeedLowBits = 8;
constexpr int kKeptSeedHighBits = 16;

}  // namespace tuning
}  // namespace fft
