// fft/tablefree_kernels.cpp: the kernels of the table-free FFT: the twiddle recurrences of its
// stages, the drivers, the bit reversal with a reversed-bit counter and the split steps of the
// real transform with their weight recurrence. The arithmetic is the shared pair code of
// fft/fft_pairs.h.
//
// This file is compiled twice, into fft::tablefree::portable and, with FFT_BUILD_AVX2 defined and
// AVX2 enabled, into fft::tablefree::avx2 (fft/fft_isa.h); nothing else may be defined here.
//
// A twiddle set (fft/fft_pairs.h) holds W^p and W^3p as (cos f, sin f, cos 3f, sin 3f). Every
// value that seeds a recurrence, the triple angles included, is evaluated by the library: a
// triple angle formed from the single one (cos 3f = c (1 - 4 s^2)) carries a few units of
// rounding, which the inverse transform of the convolution entries, whose stages apply the
// twiddles to their inputs, shows in its largest errors. The seeds of the stages on blocks of up
// to 2^18 doubles, the same in every block of a size and in every transform, are evaluated once
// for each angle step and kept (32 KiB); the longer stages evaluate theirs as they run.
#include <cmath>

#include "fft/fft_kernel_list.h"
#include "fft/fft_tablefree_internal.h"

namespace fft {
namespace tablefree {
namespace FFT_KERNEL_PATH {
namespace {

constexpr double kPi2 = 1.5707963267948966;   // pi/2
constexpr double kC4 = 0.7071067811865476;    // cos(pi/4)
constexpr double kC8 = 0.9238795325112867;    // cos(pi/8)
constexpr double kS8 = 0.3826834323650898;    // sin(pi/8)
constexpr double kC16 = 0.9807852804032304;   // cos(pi/16)
constexpr double kS16 = 0.19509032201612828;  // sin(pi/16)
constexpr double kC316 = 0.8314696123025452;  // cos(3pi/16)
constexpr double kS316 = 0.5555702330196022;  // sin(3pi/16)

// Points between two exact twiddle evaluations in a stage, doubles between two exact evaluations
// of the split-step weights (tuning/tuning.h).
using tuning::kSplitRun;
using tuning::kTwiddleRun;

// The set of a plain point from (cos f, sin f) and (cos 3f, sin 3f).
inline V4 plain_set(double c, double s, double c3, double s3) { return vec(c, s, c3, s3); }

// The set of a shifted point from V = (c, s) and V^3 = (c3, s3): the rotated values
// e V = ((c - s) k, (c + s) k) and -e conj(V^3) = ((c3 + s3) (-k), (c3 - s3) (-k)), k = cos(pi/4);
// the latter is the conjugate of ieV^3.
inline ShiftSet shift_set(double c, double s, double c3, double s3) {
  const double fr = (c3 + s3) * (-kC4), fi = (c3 - s3) * (-kC4);
  return {vec(c, s, c3, s3), vec((c - s) * kC4, (c + s) * kC4, fr, -fi)};
}

// w(q+1) = w(q-1) + 2i sin(d) w(q) in every lane pair of a set: (wr - ss1 ui, wi + ss1 ur) for
// the single angle, with the steps ss = (ss1, ss1, ss3, ss3) of Step. The odd set is kept with its parts
// exchanged, us = (ui, ur, ...): then the even set advances as addsub(w, ss us), and the odd one
// as us + ssx w with ssx = (ss1, -ss1, ss3, -ss3), which is (ui + ss1 wr, ur - ss1 wi, ...)
// lane by lane, the same operations without the exchanges.
inline V4 advance_even(V4 w, V4 us, V4 ss) { return addsub(w, ss * us); }
inline V4 advance_odd(V4 us, V4 w, V4 ssx) { return us + ssx * w; }

// The step constants of the stages on blocks of one size: c1 + i s1 = exp(i 2 ew), the angle
// step ew = (pi/2)/d per double index with d = n/4 (plain) or n/2 (shifted), evaluated with the
// math library's cosine and sine, and what follows from them alone: the steps ss of the
// recurrence and the sets of point 1 of a plain and of a shifted stage. They depend on d only,
// so a transform forms them once for each d it meets and hands them to every stage on blocks of
// that size.
// The twiddle values (cos f, sin f, cos 3f, sin 3f) of one point, and those of a point and of the
// next at a restart of a stage's recurrence.
struct Fresh {
  double c, s, c3, s3;
};
struct Seed {
  Fresh w, u;
};

struct Step {
  double ew, c1, s1, c3, s3, ss1;  // (c3, s3) = exp(i 6 ew)
  const Seed *seeds = nullptr;     // seeds[p / kTwiddleRun], the restart at point p, if kept
  V4 ss;            // (ss1, ss1, ss3, ss3): ss1 = 2 sin(2 ew), ss3 = 2 sin(6 ew) = 2 s3
  V4 ssx;           // (ss1, -ss1, ss3, -ss3)
  V4 plain1;        // the set of point 1 of a plain stage, parts exchanged
  ShiftSet shift1;  // the set of point 1 of a shifted stage, parts exchanged
  explicit Step(int d)
      : ew(kPi2 / d),
        c1(std::cos(2 * ew)),
        s1(std::sin(2 * ew)),
        c3(std::cos(6 * ew)),
        s3(std::sin(6 * ew)) {
    ss1 = 2 * s1;
    const double ss3 = 2 * s3;
    ss = vec(ss1, ss1, ss3, ss3);
    ssx = vec(ss1, -ss1, ss3, -ss3);
    plain1 = swap_ri(plain_set(c1, s1, c3, s3));
    const ShiftSet u = shift_set(c1, s1, c3, s3);
    shift1 = {swap_ri(u.v), swap_ri(u.e)};
  }
  Step() = default;
};

// The restart at point p of the stages with the angle step of st: w = (W^p, W^3p) exactly, the
// angle 2p ew and its triple each evaluated by the library, and u = (W^(p+1), W^3(p+1)), each
// turned on by one step from w.
inline Seed evaluate_seed(const Step &st, int p) {
  const double t = st.ew * (2 * p), t3 = st.ew * (6 * p);
  const Fresh w = {std::cos(t), std::sin(t), std::cos(t3), std::sin(t3)};
  const Fresh u = {w.c * st.c1 - w.s * st.s1, w.c * st.s1 + w.s * st.c1, w.c3 * st.c3 - w.s3 * st.s3,
                   w.c3 * st.s3 + w.s3 * st.c3};
  return {w, u};
}

// The kept seeds, for the angle steps (pi/2)/d with d = 2^8 .. 2^16: a stage on blocks of n
// doubles takes d = n/4 (plain) or n/2 (shifted) and restarts at the multiples of kTwiddleRun
// below n/16 - 2 <= d/4 - 2, so d / (4 kTwiddleRun) = d/256 seeds cover every restart of that d
// (the first, point 0, unused). Formed on first use, once for the process, and only read
// afterwards.
class KeptSeeds {
 public:
  static constexpr int kLowBits = tuning::kKeptSeedLowBits, kHighBits = tuning::kKeptSeedHighBits;
  // Each d keeps d >> kLowBits seeds, which the layout of first() counts on.
  static_assert(4 * kTwiddleRun == 1 << kLowBits, "d / (4 kTwiddleRun) seeds for each d");
  KeptSeeds() {
    for (int b = kLowBits; b <= kHighBits; b++) {
      const int d = 1 << b;
      const Step st(d);
      Seed *s = seeds_ + first(b);
      for (int i = 1; i < d >> kLowBits; i++) s[i] = evaluate_seed(st, i * kTwiddleRun);
    }
  }
  // The seeds of d = 2^bits, or null when d is not kept.
  const Seed *of(int bits) const {
    if (bits < kLowBits || bits > kHighBits) return nullptr;
    return seeds_ + first(bits);
  }

 private:
  // The d/256 seeds of each d follow those of d/2: 2^(bits-8) - 1 before those of 2^bits.
  static constexpr int first(int bits) { return (1 << (bits - kLowBits)) - 1; }
  Seed seeds_[(1 << (kHighBits + 1 - kLowBits)) - 1];
};

inline const KeptSeeds &kept_seeds() {
  static const KeptSeeds kept;
  return kept;
}

inline int log2_of(int d) {
#if defined(__GNUC__)
  return __builtin_ctz(static_cast<unsigned>(d));
#else
  int i = 0;
  while ((1 << i) < d) i++;
  return i;
#endif
}

class Steps {
 public:
  Steps() {}
  const Step &of(int d) const {
    const int i = log2_of(d);
    if (!(have_ & (1u << i))) {
      step_[i] = Step(d);
      step_[i].seeds = kept_seeds().of(i);
      have_ |= 1u << i;
    }
    return step_[i];
  }

 private:
  mutable Step step_[32];
  mutable unsigned have_ = 0;
};

// The twiddle schedule of a radix-4 stage on a block of n doubles, angle ew per double index
// (point p at ew 2p): the even set w holds point 2k, the odd set u point 2k + 1; each advances
// two points from the other, and both are evaluated afresh at every kTwiddleRun-th point below
// Q/2 - 2. The point where a run ends keeps the value of the recurrence; the fresh value there
// only seeds the next run.
struct Schedule {
  const Step &st;
  int last;  // Q/2 - 2, the last point of the recurrence
  Schedule(int n, const Step &step) : st(step), last(n / 16 - 2) {}
  // Whether the run ends at point p; if so, w and u are the restart's (evaluate_seed).
  typedef tablefree::FFT_KERNEL_PATH::Fresh Fresh;
  bool restart(int p, Fresh &w, Fresh &u) const {
    if ((p & (kTwiddleRun - 1)) != 0 || p >= last) return false;
    fresh(p, w, u);
    return true;
  }
  // The values of a restart, kept or evaluated, out of the line of the steps: inlined, the
  // library calls would keep every step of every stage out of line.
  __attribute__((noinline)) void fresh(int p, Fresh &w, Fresh &u) const {
    const Seed e = st.seeds != nullptr ? st.seeds[p / kTwiddleRun] : evaluate_seed(st, p);
    w = e.w;
    u = e.u;
  }
  // The last restart before point 2k (0: none, the loop's own start), from which a source
  // replays its steps to reach pair k.
  int seed_before(int k) const {
    const int below = 2 * k < last ? 2 * k : last;
    return below > 0 ? (below - 1) / kTwiddleRun * kTwiddleRun : 0;
  }
};

// seek(k) of the sources below: from the restart before point 2k (or the start) the steps run
// without butterflies up to pair k, so the sets are those of a loop that began at pair 0.
template <class Src, class Set>
Set replay_to(Src &src, int k) {
  Set prev = src.start();
  const int p = src.s.seed_before(k);
  Schedule::Fresh fw, fu;
  if (p > 0 && src.s.restart(p, fw, fu)) src.reseed(fw, fu);
  for (int j = p / 2; j < k; j++) {
    Set odd;
    src.step(j, odd, prev);
  }
  return prev;
}

// cftmdl1 (and cftmdl1c): W = exp(2 pi i/M), angle step (pi/2)/(n/4). After the last pair the
// even set's real part moves once more and gives cos(pi/4) for W^(Q/2) = e.
struct FreePlain {
  Schedule s;
  V4 w, us;  // the even set, and the odd set with its parts exchanged
  FreePlain(int n, const Step &step) : s(n, step), w(vec(1, 0, 1, 0)), us(step.plain1) {}
  V4 start() const { return w; }
  __attribute__((always_inline)) void step(int k, V4 &odd, V4 &even) {
    odd = swap_ri(us);
    w = advance_even(w, us, s.st.ss);
    even = w;
    us = advance_odd(us, w, s.st.ssx);
    Schedule::Fresh fw, fu;
    if (s.restart(2 * k + 2, fw, fu)) reseed(fw, fu);
  }
  void reseed(const Schedule::Fresh &fw, const Schedule::Fresh &fu) {
    w = plain_set(fw.c, fw.s, fw.c3, fw.s3);
    us = swap_ri(plain_set(fu.c, fu.s, fu.c3, fu.s3));
  }
  V4 seek(int k) { return replay_to<FreePlain, V4>(*this, k); }
  void finish(int, V4 &odd, V4 &mid) {
    odd = swap_ri(us);
    const double c = w[0] - s.st.ss1 * us[0];
    mid = vec(c, c, -c, c);
  }
};

// cftmdl2: V = exp(i pi/M), angle step (pi/2)/(n/2); the rotated values advance with their
// partners. After the last pair both parts of the even V move once more and give
// V^(Q/2) = exp(i pi/8) = (vr, vi), whence V^3(Q/2) = (vi, vr), eV = (vi, vr) and
// ieV^3 = (-vr, -vi).
struct FreeShift {
  Schedule s;
  ShiftSet w, us;
  FreeShift(int n, const Step &step)
      : s(n, step),
        w{vec(1, 0, 1, 0), vec(kC4, kC4, -kC4, kC4)},
        us(step.shift1) {}
  ShiftSet start() const { return w; }
  __attribute__((always_inline)) void step(int k, ShiftSet &odd, ShiftSet &even) {
    odd = {swap_ri(us.v), swap_ri(us.e)};
    w.v = advance_even(w.v, us.v, s.st.ss);
    w.e = advance_even(w.e, us.e, s.st.ss);
    even = w;
    us.v = advance_odd(us.v, w.v, s.st.ssx);
    us.e = advance_odd(us.e, w.e, s.st.ssx);
    Schedule::Fresh fw, fu;
    if (s.restart(2 * k + 2, fw, fu)) reseed(fw, fu);
  }
  void reseed(const Schedule::Fresh &fw, const Schedule::Fresh &fu) {
    w = shift_set(fw.c, fw.s, fw.c3, fw.s3);
    const ShiftSet u = shift_set(fu.c, fu.s, fu.c3, fu.s3);
    us = {swap_ri(u.v), swap_ri(u.e)};
  }
  ShiftSet seek(int k) { return replay_to<FreeShift, ShiftSet>(*this, k); }
  void finish(int, ShiftSet &odd, ShiftSet &mid) {
    odd = {swap_ri(us.v), swap_ri(us.e)};
    const double vr = w.v[0] - s.st.ss1 * us.v[0], vi = w.v[1] + s.st.ss1 * us.v[1];
    mid = {vec(vr, vi, vi, vr), vec(vi, vr, -vr, -vi)};
  }
};

inline LeafConsts fixed_leaf() { return leaf_consts(kC4, kC8, kS8, kC8, kS8, kC16, kS16, kC316, kS316); }

// Rows of the bit reversal from the reversed-bit counter: row k + 1 of an even k has the top
// bit set, and k + 2 advances the counter over the bits below it.
struct CounterRows {
  int r, n;
  int even() const { return r; }
  int odd() const { return revstep(r, n); }
  void advance() { r = revstep(r, n >> 1); }
};

template <bool kPost>
void split_step(int n, double *a);

// The table-free package (fft/fft_kernel_list.h): every stage computes its twiddles, the step
// constants of each block size formed once per kernel call.
struct Pkg {
  typedef FreeArgs Args;
  LeafConsts k;
  Steps steps;
  explicit Pkg(const FreeArgs &) : k(fixed_leaf()) {}
  const LeafConsts &leaf() const { return k; }
  FreePlain plain_source(int n) const { return FreePlain(n, steps.of(n / 4)); }
  FreeShift shift_source(int n) const { return FreeShift(n, steps.of(n / 2)); }
  FreePlain first_source(int n) const { return plain_source(n); }
  OctantAngles radix_angles(int points) const { return OctantAngles{points}; }
  template <bool kConj>
  void brev(int n, double *a) const {
    brev_blocks<kConj>(n, a, CounterRows{0, n});
  }
  template <bool kPost>
  void split(int n, double *a) const {
    split_step<kPost>(n, a);
  }
};

// The weights wkr(j) = 0.5 - 0.5 sin(t j), wki(j) = 0.5 cos(t j), t = pi/n, are produced
// downward from j = m - 2, m = n/2, by the exact step
//   wkr(j-2) = wkr(j+2) + 2 sin(2t) wki(j),  wki(j-2) = wki(j+2) + 2 sin(2t) (0.5 - wkr(j)),
// in runs of kSplitRun doubles: the first starts from the values at m (0, 0) and m - 2
// (sin^2 t, cos t sin t), every later one from an exact evaluation at its top b, where the
// values at b and b - 2 come from sin(t b) and cos(t b). Each pass of a run takes the pairs j
// and j - 2; (r0, i0) are the weights two doubles above (r1, i1). The pair j = 2 comes last,
// alone, with the values the last run ends with.
//
// The runs are independent, so four of them advance side by side: the recurrence is a chain of
// dependent operations, and one run alone would leave the processor waiting on it.
struct SplitRun {
  double r0, i0, r1, i1;
  int j, passes;
};

// The weights of one pass: (r0, i0) for the pair j - 2, (r1, i1) for the pair j.
struct SplitWeights {
  double r0, i0, r1, i1;
  int j;
};

// A pass computes its weights and applies them; with kKeep it also appends them to rec, for
// the backward split of the same pairs.
template <bool kPost, bool kKeep>
inline void split_pass(int n, double *a, double d, SplitRun &r, SplitWeights *&rec) {
  const double wr = r.r1, wi = r.i1;
  r.r0 += d * r.i1;
  r.i0 += d * (0.5 - r.r1);
  split_pairs(n, a, r.j - 2, split_weights<kPost>(r.r0, r.i0, wr, wi));
  if (kKeep) *rec++ = {r.r0, r.i0, wr, wi, r.j};
  r.r1 += d * r.i0;
  r.i1 += d * (0.5 - r.r0);
  r.j -= 4;
}

// Advances a group of one or four runs to their ends, applying their pairs; with kKeep the
// weights of every pass go to rec (at most kSplitRun of them), and the end of those is returned.
template <bool kPost, bool kKeep = false>
SplitWeights *split_group(int n, double *a, double d, SplitRun *r, int count,
                          SplitWeights *rec = nullptr) {
  if (count == 4) {
    const int common = r[3].passes;  // only the last run of all can be shorter
    for (int pass = 0; pass < common; pass++) {
      split_pass<kPost, kKeep>(n, a, d, r[0], rec);
      split_pass<kPost, kKeep>(n, a, d, r[1], rec);
      split_pass<kPost, kKeep>(n, a, d, r[2], rec);
      split_pass<kPost, kKeep>(n, a, d, r[3], rec);
    }
    for (int k = 0; k < 3; k++)
      for (int pass = common; pass < r[k].passes; pass++)
        split_pass<kPost, kKeep>(n, a, d, r[k], rec);
  } else {
    for (int pass = 0; pass < r[0].passes; pass++) split_pass<kPost, kKeep>(n, a, d, r[0], rec);
  }
  return rec;
}

// The runs of a split step from the top down: groups of four while four full runs remain, then
// single runs. group(r, count, d) advances each group. Returns the last run as it ended, whose
// values serve the pair j = 2.
template <class Group>
SplitRun split_runs(int n, Group group) {
  const int m = n / 2;
  const double theta = kPi2 / m;
  const double c = std::cos(theta), s = std::sin(theta);
  const double cos2 = 1 - 2 * s * s, sin2 = 2 * c * s, d = 2 * sin2;
  // The run from top down to max(top - kSplitRun, 4).
  auto run_from = [&](int top) {
    SplitRun r;
    if (top == m) {
      r.r0 = 0;
      r.i0 = 0;
      r.r1 = s * s;
      r.i1 = c * s;
    } else {
      const double h = 0.5 * std::sin(theta * top), g = std::cos(theta * top);
      r.r0 = 0.5 - h;
      r.i0 = 0.5 * g;
      r.r1 = 0.5 - (cos2 * h - 0.5 * g * sin2);
      r.i1 = 0.5 * g * cos2 + sin2 * h;
    }
    const int bottom = top - kSplitRun > 4 ? top - kSplitRun : 4;
    r.j = top - 2;
    r.passes = (top - bottom) / 4;
    return r;
  };
  int top = m;
  SplitRun last = {0, 0, s * s, c * s, m - 2, 0};  // for m = 4: no run, the pair 2 = m - 2
  for (; top - 3 * kSplitRun > 4; top -= 4 * kSplitRun) {
    SplitRun r[4] = {run_from(top), run_from(top - kSplitRun), run_from(top - 2 * kSplitRun),
                     run_from(top - 3 * kSplitRun)};
    group(r, 4, d);
    last = r[3];
  }
  for (; top > 4; top -= kSplitRun) {
    SplitRun r = run_from(top);
    group(&r, 1, d);
    last = r;
  }
  return last;
}

template <bool kPost>
void split_step(int n, double *a) {
  const SplitRun last = split_runs(
      n, [&](SplitRun *r, int count, double d) { split_group<kPost>(n, a, d, r, count); });
  split_pair<kPost>(n, a, 2, last.r1, last.i1);
}

// The forward split, op and the backward split, group by group: a group's pairs are formed,
// handed to op and taken back while they are in cache. The backward split of a group applies
// the weights its forward split computed, which are those split_step<false> computes over the
// whole array, bit for bit. The pairs of a group lie in a[bottom .. top-1] and in their mirror
// a[n - top + 2 .. n - bottom + 1].
void rftconv(int n, double *a, SpectrumOp op, void *ctx, const FreeArgs &) {
  const int m = n / 2;
  leave_avx();  // op is built for the base instruction set
  op(ctx, a, m, 2);  // the point n/4 takes no part in the split
  SplitWeights kept[kSplitRun];  // 4 runs of kSplitRun / 4 passes
  const SplitRun last = split_runs(n, [&](SplitRun *r, int count, double d) {
    const int top = r[0].j + 2;
    const int bottom = r[count - 1].j + 2 - 4 * r[count - 1].passes;
    const SplitWeights *end = split_group<true, true>(n, a, d, r, count, kept);
    leave_avx();
    op(ctx, a, bottom, top - bottom);
    op(ctx, a, n - top + 2, top - bottom);
    for (const SplitWeights *w = kept; w != end; w++)
      split_pairs(n, a, w->j - 2, split_weights<false>(w->r0, w->i0, w->r1, w->i1));
  });
  split_pair<true>(n, a, 2, last.r1, last.i1);
  pack_ends(a);
  leave_avx();
  op(ctx, a, 0, 4);
  op(ctx, a, n - 2, 2);
  unpack_ends(a);
  split_pair<false>(n, a, 2, last.r1, last.i1);
}

constexpr Kernels<FreeArgs> table_by_name() {
  Kernels<FreeArgs> t = kernels_by_name<Pkg>();
  t.rftconv = LeavingAvx<rftconv>::call;
  return t;
}

constexpr Kernels<FreeArgs> kByName = table_by_name();

}  // namespace

extern const Kernels<FreeArgs> kTableFreeKernels = kByName;

}  // namespace FFT_KERNEL_PATH
}  // namespace tablefree
}  // namespace fft
