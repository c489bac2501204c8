// tuning/tuning.h: the tuning thresholds of the whole system, in one place: the FFT packages,
// the products and the loops over digits, the thread pool and the swap files.
//
// None of these changes what is computed: every value here gives the same bits for every input,
// only at another speed, except the twiddle and weight runs of the table-free FFT package, which
// trade accuracy for speed (their error bounds are stated in fft/fft_tablefree.h for the values
// below). Self-contained: constants only, so every layer may include it; the measurements
// behind the values are in bench/results/. Lengths of the FFT packages are in doubles unless a
// line says points (a point is two doubles) or pairs (two neighbouring points, one vector of the
// pair kernels).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tuning {

// ---- FFT packages: decomposition of one transform --------------------------------------------------------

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

// ---- Products: the load and store passes around a transform (mp/fft_mul_impl.h) ------------

// Digits per block of the balanced-digit pass of the load: a block runs as vector code unless
// a carry passes its edge, when it is redone in order.
constexpr int kLoadBlock = 64;
// Independent carry chains in a tile of the store (of the base instruction set; the AVX2 pass
// runs four registers of four), and the shortest segment worth a chain of its own.
constexpr int kCarryChains = 8;
constexpr int kMinChainLength = 64;
// Positions in a tile of the carry pass of the store: its source and its digits stay in the
// first-level cache while the chains walk it.
constexpr int kTilePositions = 2048;
// Positions per chain and block of the rounding, in both carry passes.
constexpr int kStoreBlock = 32;
// Elements per part below which the load is cut no further (one part runs on one thread), and
// positions per chain below which the store is.
constexpr int kMinSharedLoad = 1 << 14;
constexpr int kMinSharedChain = 1 << 12;

// ---- Products formed exactly (mp/exact_product.h) -------------------------------------------

// Slices of at most this many positions are multiplied directly in integers, longer ones by
// transforms of their halves.
constexpr int kDirectPositions = 512;
// Pairs of the pointwise product of two spectra per unit of a part, and per part at least.
constexpr int64_t kPointwiseGrain = 1024, kPointwisePartMin = 16384;

// ---- Loops over digits (mp/elementary_impl.h, mp/text_impl.h) -------------------------------

// Digits per block of the additions and subtractions: a block runs as vector code unless a
// carry passes its edge.
constexpr int kCarryBlock = 64;
// Digits per part below which a loop over digits is cut no further (one part runs on one
// thread).
constexpr int kMinSharedDigits = 1 << 15;
// The search for the first differing digit: the leading digits the caller compares alone (most
// numbers differ early), then the digits of a piece of the shared search.
constexpr int kDifferencePrefix = 1 << 15;
constexpr int64_t kDifferenceGrain = 4096;
// Digits of the text of the result per unit of a part, and per part at least.
constexpr int64_t kTextGrain = 4096, kTextPartMin = 1 << 16;

// ---- The thread pool (par/parallel.cpp) -----------------------------------------------------

// The stack of a worker: its tasks keep at most a few hundred KiB there (the exchange pass of
// the swap files 128 KiB), and a limit on the address space must leave room for every stack.
constexpr size_t kWorkerStack = size_t(2) << 20;
// How long a worker waits for the next loop, and the caller for the last tasks of its loop,
// spinning before it blocks; a worker then spins on for kWorkerYield, giving up its processor
// at each turn to any other thread that wants it, which on an idle processor returns at once.
constexpr std::chrono::microseconds kWorkerSpin(100), kCallerSpin(500);
constexpr std::chrono::microseconds kWorkerYield(2000);
// A loop's end that waits this long after the caller took its last task, and longer than
// kStallTasks of the caller's own tasks, was held up by a thread that lost its processor. That
// thread then sits out loops for kBenchFirst, twice as long at each repeat up to kBenchMost, and
// half as long again after a stint as long as its last bench without holding a loop up.
constexpr std::chrono::microseconds kStallMin(1000);
constexpr int kStallTasks = 8;
constexpr std::chrono::milliseconds kBenchFirst(20), kBenchMost(2000);
// Parts of a shared loop per thread (par::shared_parts), and pieces per part: each thread takes
// the next piece as it gets free, so a thread slowed by the others' traffic or by the system
// takes fewer, and the caller waits less at the end.
constexpr int kPartsPerThread = 4;
constexpr int kPiecesPerPart = 4;
// Bytes below which a move or a fill runs on one thread, the grain of its parts, and the least
// bytes a part of it takes: the threads would share a short copy for less than it costs to wake
// them.
constexpr int64_t kSharedBytesMin = int64_t(1) << 20;
constexpr int64_t kByteGrain = 4096;
constexpr int64_t kMinBytePart = int64_t(1) << 18;
// The longest distance of an overlapping move whose parts have their edges saved, and the most
// parts such a move is cut into: 32 KiB of edges on the caller's stack.
constexpr int64_t kSavedDistanceMax = 512;
constexpr int64_t kSavedPartsMax = 64;

// ---- Swap files (swap/) ---------------------------------------------------------------------

// Bytes of a block of a swap image (after its head), the unit of its checksums: each block is
// checked as soon as it is read. Larger blocks keep fewer checksums but make the reads that
// follow a product's walk longer.
constexpr size_t kSwapBlockBytes = 32768;
// Blocks per read of a whole image, on the stack of each reading thread, and the least bytes a
// part of a shared read takes.
constexpr size_t kSwapImageStretch = 4;
constexpr int64_t kSwapReadPartMin = int64_t(1) << 20;
// Blocks a stream of the one-pass product reads into one slot at a time: half the calls of one
// block.
constexpr size_t kSwapSlotBlocks = 2;
// Blocks below a downward stream of the one-pass product that the system is asked to read
// ahead (the system reads ahead of upward reads by itself).
constexpr size_t kSwapReadAheadBlocks = 32;
// Blocks the exchange pass reads and writes at a time: a write costs so much per call that
// shorter stretches took several times as long as the whole image written and read once.
constexpr size_t kSwapExchangeBlocks = 4;
// Bytes per call of a long write: the system takes the page cache of one long write in blocks as
// large as the write, which this machine gives slowly; the checksums of a piece are taken just
// before its write, which leaves the piece in the processor's cache for the system's copy.
constexpr size_t kSwapWritePiece = size_t(1) << 18;
// Threads that take turns at the pieces of a long image write: while one writes, the other
// takes the checksums of its next piece. The system takes one write to a file at a time, so
// more writers would only wait for it.
constexpr int kSwapWriters = 2;

}  // namespace tuning
