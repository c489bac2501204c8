#include "app/console.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/checkpoint.h"
#include "app/run_guard.h"
#include "par/parallel.h"

namespace app {
namespace {

const char *g_program = "pi_agm";
std::FILE *g_log = nullptr;

// The progress line.
bool g_progress_on = false;
volatile sig_atomic_t g_progress_shown = 0;
int g_progress_steps = 0;
int g_progress_first = 0;  // steps an interrupted run had done before this one resumed
std::chrono::steady_clock::time_point g_progress_start;

constexpr size_t kTokenMax = 40;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

int open_retrying(const char *name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all of len bytes, at most 1 MiB a call (the page cache of one long write comes in
// large blocks, which the system may be slow to find); false with errno set on a failure.
bool write_all(int fd, const char *p, size_t len) {
  constexpr size_t kPiece = size_t(1) << 20;
  while (len > 0) {
    errno = 0;
    ssize_t put = ::write(fd, p, len < kPiece ? len : kPiece);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (errno == 0) errno = EIO;
      return false;
    }
    p += put;
    len -= size_t(put);
  }
  return true;
}

// Removes what a killed run left of its temporary result, and fails now rather than after the
// calculation when the result could not replace "pi.dat": the new result is written as a new
// file beside it and renamed over it, so the directory must take a new file, an earlier pi.dat
// must not be a directory or a file this user may not write, and in a directory where only a
// file's owner may replace it (the sticky bit) an earlier pi.dat must be this user's.
void prepare_result() {
  if (::unlink(kTemporaryResultName) != 0 && errno != ENOENT)
    fail("cannot remove " + file_reason(kTemporaryResultName, errno));
  remove_stale_temporary_checkpoint();
  set_temporary_result(true);
  const int probe = open_retrying(kTemporaryResultName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (probe < 0) {
    const int err = errno;
    set_temporary_result(false);
    fail("cannot write " + file_reason(kResultName, err));
  }
  ::close(probe);
  ::unlink(kTemporaryResultName);
  set_temporary_result(false);
  struct stat st, dir;
  if (lstat(kResultName, &st) != 0) return;  // nothing there yet
  if (S_ISDIR(st.st_mode)) fail("cannot open " + file_reason(kResultName, EISDIR));
  if (S_ISREG(st.st_mode) && faccessat(AT_FDCWD, kResultName, W_OK, AT_EACCESS) != 0)
    fail("cannot open " + file_reason(kResultName, errno));
  const uid_t me = geteuid();
  if (stat(".", &dir) == 0 && (dir.st_mode & S_ISVTX) && me != 0 && st.st_uid != me &&
      dir.st_uid != me)
    fail(std::string("cannot replace ") + kResultName +
         ": it belongs to another user, and in this directory only a file's owner may replace it");
}

// A whole number fed character by character: [sign] digits [blanks], nothing else.
struct WholeNumber {
  static constexpr long long kCap = 100000000000000000LL;  // larger magnitudes overflow
  bool negative = false, any_digit = false, after_digits = false, bad = false, overflow = false;
  bool first = true;
  long long magnitude = 0;

  void feed(int c) {
    if (is_blank(c)) {
      after_digits = after_digits || any_digit;
      bad = bad || !any_digit;
    } else if (std::isdigit(c) && !after_digits) {
      any_digit = true;
      if (magnitude <= kCap) magnitude = magnitude * 10 + (c - '0');
      if (magnitude > kCap) overflow = true;
    } else if (first && (c == '+' || c == '-')) {
      negative = (c == '-');
    } else {
      bad = true;
    }
    first = false;
  }
  bool valid() const { return any_digit && !bad; }
  long long value() const { return negative ? -magnitude : magnitude; }
};

LengthRead classify_length(const WholeNumber &w, int *value) {
  if (!w.valid()) return LengthRead::not_a_number;
  const long long v = w.value();
  if (w.overflow || v < INT_MIN || v > kMaxLength) return LengthRead::too_large;
  *value = int(v);
  return LengthRead::ok;
}

}  // namespace

LengthRead read_length(std::FILE *in, int *value, std::string *token) {
  token->clear();
  int c = std::getc(in);
  while (c != EOF && std::isspace(c)) c = std::getc(in);
  if (c == EOF) return LengthRead::no_input;

  // The whole rest of the line is read; it must be [sign] digits [blanks]. The token shows it
  // with each run of blanks as one, and "..." where it is cut.
  WholeNumber w;
  size_t shown = 0;  // length of *token without the blanks at its end
  bool cut = false;
  for (; c != EOF && c != '\n'; c = std::getc(in)) {
    w.feed(c);
    if (is_blank(c)) {
      if (!token->empty() && token->back() != ' ' && token->size() < kTokenMax) token->push_back(' ');
    } else if (token->size() < kTokenMax) {
      token->push_back(char(c));
      shown = token->size();
    } else {
      cut = true;
    }
  }
  token->resize(shown);
  if (cut) *token += "...";
  return classify_length(w, value);
}

int round_length(int entered) {
  if (entered <= 2) return 2;
  int nfft = 4;
  while (nfft < entered) nfft *= 2;
  return nfft;
}

int result_digits(int n, int log10_radix) {
  const double radix = std::pow(10.0, log10_radix);
  // A bound on the number of steps: the decimal precision roughly doubles per step, from about
  // a dozen digits, until it passes a quarter of the length.
  const int steps = int(std::ceil(std::log2(double(log10_radix) * n))) - 2;
  double magnitude = 3.0 * std::ldexp(1.0, steps > 0 ? steps : 0);  // the values start near 2.9
  int grown = 0;  // radix digits the values gain before the point
  while (magnitude >= radix) {
    magnitude /= radix;
    grown++;
  }
  // Errors of a few units of digit n - 2 (times radix^grown) are covered by at least four more
  // decimal digits.
  const int guard = 1 + grown + (4 + log10_radix - 1) / log10_radix;
  return n - guard > 1 ? n - guard : 1;
}

long long result_decimals(int n, int log10_radix) {
  return (long long)log10_radix * (result_digits(n, log10_radix) - 1);
}

void set_program_name(const char *name) { g_program = name; }

const char *program_name() { return g_program; }

namespace {

[[noreturn]] void usage_error(const std::string &message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'\n", g_program, message.c_str(), g_program);
  std::exit(2);
}

void print_usage(const ProgramInfo &info) {
  std::printf(
      "Usage: %s [-d D | -n N] [-t T] [--no-checkpoint]\n%s\n"
      "Options:\n"
      "  -d, --digits D      write exactly D decimals of pi, D from 1 to %lld; the program\n"
      "                      picks the shortest FFT length that gives them\n"
      "  -n, --fft-length N  use the FFT length N, rounded up to a power of two (at most %d)\n"
      "  -t, --threads T     compute on T threads (default and 0: every processor the\n"
      "                      program may run on, here %d); the digits and files are the\n"
      "                      same for every T\n"
      "      --no-checkpoint write no checkpoint, and start afresh even if pi.ckpt is there\n"
      "  -h, --help          print this text\n"
      "      --version       print the version line\n"
      "Without -d or -n the program asks for the FFT length on standard input.\n\n"
      "Files, in the current directory:\n"
      "  pi.dat      the result: \"3.\", the decimals, \"e0\"; replaced only by a run that succeeds\n"
      "  pi.log      the console lines of the last run\n"
      "  pi.lock     held while a run uses the directory (one run at a time)\n"
      "  pi.dat.tmp  the result while it is written\n"
      "  pi.ckpt     the run's checkpoint, written after an AGM step once 30 seconds have\n"
      "              passed since the last: a run of the same program and FFT length here\n"
      "              goes on from it after an interruption; removed once pi.dat is written\n"
      "  pi.ckpt.tmp a checkpoint while it is written\n"
      "  pi.ckpt.bad a checkpoint that a run went on from and then failed a check: moved\n"
      "              aside, so that the same command starts afresh\n"
      "%s\n"
      "Exit status: 0 when every digit is written, 1 when the run fails (nothing is written),\n"
      "2 for a usage error.\n",
      info.name, info.summary, info.max_digits, kMaxLength, par::available_processors(),
      info.own_files);
}

}  // namespace

Request parse_command_line(int argc, char **argv, const ProgramInfo &info) {
  set_program_name(info.name);
  constexpr int kVersionOption = 1000, kNoCheckpointOption = 1001;
  static const struct option kLong[] = {{"digits", required_argument, nullptr, 'd'},
                                        {"fft-length", required_argument, nullptr, 'n'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, kVersionOption},
                                        {"no-checkpoint", no_argument, nullptr,
                                         kNoCheckpointOption},
                                        {"threads", required_argument, nullptr, 't'},
                                        {nullptr, 0, nullptr, 0}};
  Request r;
  bool digits_given = false;
  opterr = 0;  // the messages are ours
  for (int c; (c = getopt_long(argc, argv, ":d:n:t:h", kLong, nullptr)) != -1;) {
    // What was given, for a message: a long option up to its '=', or the short option.
    const std::string arg = argv[optind - 1];
    const bool long_form = arg.compare(0, 2, "--") == 0;
    const std::string given = long_form ? arg.substr(0, arg.find('='))
                                        : optopt > 0 && optopt < 256 ? std::string("-") + char(optopt)
                                                                     : arg;
    WholeNumber w;
    if (c == 'd' || c == 'n' || c == 't')
      for (const char *q = optarg; *q; q++) w.feed(static_cast<unsigned char>(*q));
    switch (c) {
      case 'd':
        if (!w.valid() || w.overflow || w.value() < 1)
          usage_error(format("--digits needs a whole number from 1 to %lld, not \"%s\"",
                             info.max_digits, optarg));
        if (w.value() > info.max_digits)
          usage_error(format("--digits %s is more than %s can give: at most %lld digits", optarg,
                             info.name, info.max_digits));
        r.digits = w.value();
        digits_given = true;
        break;
      case 'n':
        switch (classify_length(w, &r.length)) {
          case LengthRead::ok: break;
          case LengthRead::too_large:
            usage_error(format("--fft-length %s is too large: the largest accepted length is %d",
                               optarg, kMaxLength));
          default:
            usage_error(format("--fft-length needs a whole number, not \"%s\"", optarg));
        }
        r.length_given = true;
        break;
      case 't':
        if (!w.valid() || w.overflow || w.value() < 0 || w.value() > kMaxThreads)
          usage_error(format("--threads needs a whole number from 0 to %d, not \"%s\"", kMaxThreads,
                             optarg));
        r.threads = w.value() == 0 ? par::available_processors() : int(w.value());
        r.threads_given = true;
        break;
      case 'h':
        print_usage(info);
        std::exit(0);
      case kNoCheckpointOption:
        r.checkpoints = false;
        break;
      case kVersionOption:
        std::printf("Calculation of PI using FFT and AGM, %s\n", info.version);
        std::exit(0);
      case ':':
        usage_error("option '" + given + "' needs a value");
      default:
        // A known long option given a value it does not take comes back with its own letter.
        if (long_form && optopt != 0 && arg.find('=') != std::string::npos)
          usage_error("option '" + given + "' takes no value");
        usage_error("unknown option '" + given + "'");
    }
  }
  if (optind < argc) usage_error(std::string("unexpected argument '") + argv[optind] + "'");
  if (digits_given && r.length_given) usage_error("--digits and --fft-length exclude each other");
  return r;
}

int start_run(const ProgramInfo &info, const Request &request) {
  ensure_standard_descriptors();
  set_program_name(info.name);
  install_signal_handlers();
  lock_directory();
  prepare_result();
  open_log();
  to_both(format("Calculation of PI using FFT and AGM, %s\n", info.version));
  int entered = request.length;
  if (!request.length_given && request.digits == 0) {
    to_console("length of FFT =?\n");
    std::string token;
    switch (read_length(stdin, &entered, &token)) {
      case LengthRead::ok:
        break;
      case LengthRead::no_input:
        fail("expected an integer FFT length on standard input, got end of input");
      case LengthRead::not_a_number:
        fail("expected an integer FFT length on standard input, got \"" + token + "\"");
      case LengthRead::too_large:
        fail(format("FFT length %s is too large: the largest accepted length is %d",
                    token.c_str(), kMaxLength));
    }
  }
  if (!request.threads_given) {
    par::set_threads_at_most(par::available_processors());
  } else {
    try {
      par::set_threads(request.threads);
    } catch (const std::system_error &e) {
      fail(format("cannot start %d threads: %s", request.threads, e.what()));
    }
  }
  to_console("initializing...\n");
  return entered;
}

int length_for_digits(long long digits, const std::function<long long(int nfft)> &digits_at,
                      const std::function<long long(int nfft)> &most_digits_at) {
  int nfft = 2;
  while (nfft < kMaxLength && most_digits_at(nfft) < digits) nfft *= 2;
  for (;; nfft *= 2) {
    if (most_digits_at(nfft) >= digits && digits_at(nfft) >= digits) return nfft;
    if (nfft == kMaxLength) usage_error(format("--digits %lld is more than %s can give", digits, g_program));
  }
}

void cut_decimals(char *text, long long decimals) {
  std::memcpy(text + 2 + decimals, "e0", 3);
}

int agm_steps_expected(int n, int log10_radix) {
  const double digits = double(log10_radix) * double(n);
  int k = 1;
  for (double line = 44.0; line <= digits; line *= 2) k++;
  return k;
}

namespace {

std::string clock_text(double seconds) {
  const long long s = (long long)(seconds + 0.5);
  if (s >= 3600) return format("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return format("%lld:%02lld", s / 60, s % 60);
}

// The work of a run in units of one AGM step: the start values take about kStartValuesSteps
// steps, each step one, the final combination about kFinalSteps (both programs measure so at
// every length and thread count). The share done and the time left follow that work, at the
// pace of what this run has done itself (not the steps a resumed run took over).
constexpr double kStartValuesSteps = 1.5, kFinalSteps = 1.7;

double work_until(int step) { return step > 0 ? kStartValuesSteps + step : 0.0; }

void draw_progress(int step) {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - g_progress_start).count();
  const double total = work_until(g_progress_steps) + kFinalSteps;
  const double start = g_progress_first > 0 ? work_until(g_progress_first) : 0.0;
  const double done = work_until(step);
  const int threads = par::threads();
  std::string line = format("\r\033[KAGM step %d of %d on %d thread%s, %d%%, %s elapsed", step,
                            g_progress_steps, threads, threads == 1 ? "" : "s",
                            int(100 * done / total), clock_text(elapsed).c_str());
  if (step > g_progress_first)  // the pace of the work this run did
    line += ", about " + clock_text(elapsed / (done - start) * (total - done)) + " left";
  g_progress_shown = 1;
  ssize_t ignored = ::write(2, line.data(), line.size());
  (void)ignored;
}

}  // namespace

void progress_begin(int steps_expected) {
  g_progress_on = isatty(2) == 1;
  g_progress_steps = steps_expected;
  g_progress_start = std::chrono::steady_clock::now();
  if (g_progress_on) draw_progress(0);
}

void progress_resume(int steps_done) {
  g_progress_first = steps_done;
  g_progress_start = std::chrono::steady_clock::now();
  progress_step(steps_done);
}

void progress_step(int step) {
  if (!g_progress_on) return;
  if (step > g_progress_steps) g_progress_steps = step;
  draw_progress(step);
}

void progress_end() {
  progress_erase_now();
  g_progress_on = false;
}

void progress_erase_now() {
  if (!g_progress_shown) return;
  g_progress_shown = 0;
  ssize_t ignored = ::write(2, "\r\033[K", 4);
  (void)ignored;
}

void finish_run() {
  std::FILE *log = g_log;
  g_log = nullptr;
  errno = 0;
  if (log && std::fclose(log) != 0) {
    int err = errno ? errno : EIO;
    fail("cannot write " + file_reason(kLogName, err));
  }
  unlock_directory();
}

void fail(const std::string &message) {
  progress_erase_now();
  std::fflush(stdout);
  remove_run_files();
  std::fprintf(stderr, "%s: %s\n", g_program, message.c_str());
  std::exit(1);
}

std::string file_reason(const char *file, int err) {
  return std::string(file) + ": " + std::strerror(err);
}

std::string format(const char *fmt, ...) {
  char small[256];
  va_list args;
  va_start(args, fmt);
  int len = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  if (len < 0) return std::string();
  if (size_t(len) < sizeof small) return std::string(small, size_t(len));
  std::string out(size_t(len) + 1, '\0');
  va_start(args, fmt);
  std::vsnprintf(&out[0], out.size(), fmt, args);
  va_end(args);
  out.resize(size_t(len));
  return out;
}

void open_log() {
  // The log of the last run is truncated in place when it is a plain file of one name;
  // anything else at the name is removed and a new file is created in its place.
  int fd = open_retrying(kLogName, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
  bool replace = false;
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) != 0) fail("cannot open " + file_reason(kLogName, errno));
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
      ::close(fd);
      fd = -1;
      replace = true;
    } else if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0) {
      fail("cannot open " + file_reason(kLogName, errno));
    }
  } else if (errno == ELOOP || errno == ENXIO) {  // a symbolic link, a FIFO nobody reads
    replace = true;
  } else if (errno != ENOENT) {
    fail("cannot open " + file_reason(kLogName, errno));
  }
  if (replace && ::unlink(kLogName) != 0 && errno != ENOENT)
    fail("cannot open " + file_reason(kLogName, errno));
  if (fd < 0) fd = open_retrying(kLogName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) fail("cannot open " + file_reason(kLogName, errno));
  g_log = fdopen(fd, "w");
  if (!g_log) fail("cannot open " + file_reason(kLogName, errno));
}

void to_console(const std::string &text) {
  progress_erase_now();
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void to_both(const std::string &text) {
  to_console(text);
  to_log(text);
}

void to_log(const std::string &text) {
  // The log is a few dozen lines: flushing each one finds a failed write at once.
  errno = 0;
  if (std::fputs(text.c_str(), g_log) == EOF || std::fflush(g_log) != 0) {
    int err = errno ? errno : EIO;
    fail("cannot write " + file_reason(kLogName, err));
  }
}

void write_result(const char *text) {
  to_console("writing pi.dat...\n");
  // Marked before the file exists, so that a signal taken on the way back from open removes it.
  set_temporary_result(true);
  const int fd = open_retrying(kTemporaryResultName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) {
    const int err = errno;
    set_temporary_result(false);
    fail("cannot write " + file_reason(kResultName, err));
  }
  // A file system that cannot flush a file to the disk (EINVAL) is no failure of the write.
  bool ok = write_all(fd, text, std::strlen(text)) && write_all(fd, "\n", 1) &&
            (fsync(fd) == 0 || errno == EINVAL);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && std::rename(kTemporaryResultName, kResultName) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) fail("cannot write " + file_reason(kResultName, err ? err : EIO));
  set_temporary_result(false);
  set_result_written();
  // The new name lasts through a crash once the directory has reached the disk too.
  const int dir = open_retrying(".", O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    (void)fsync(dir);
    ::close(dir);
  }
}

void *allocate_bytes(size_t bytes) {
  constexpr size_t kLargePage = size_t(2) << 20;
  if (bytes < 2 * kLargePage) return std::malloc(bytes);
  const size_t whole = bytes / kLargePage * kLargePage;
  void *p = std::aligned_alloc(kLargePage, whole + kLargePage);  // a multiple of the alignment
  // With several threads, the whole large pages are touched now, shared among them: the system
  // clears a page at its first touch, and on a virtual machine it may first have to get the
  // memory from its host, which can take several times the computation's own time for an
  // array. Touched later, that work falls on whichever thread reaches a page first, often the
  // one the others wait for. The run writes every byte of these arrays, so the resident size
  // stays the same.
  if (p && par::threads() > 1) {
    constexpr int64_t kPage = 4096, kPerLarge = int64_t(kLargePage) / kPage;
    char *const bytes_at = static_cast<char *>(p);
    par::for_parts(int64_t(whole / kLargePage), 1, 1, [bytes_at](int64_t begin, int64_t end) {
      for (int64_t k = begin * kPerLarge; k < end * kPerLarge; k++) bytes_at[k * kPage] = 0;
    });
  }
  return p;
}

void allocation_failure() {
  std::fputs("Allocation Failure!\n", stdout);
  std::fflush(stdout);
  remove_run_files();
  std::exit(1);
}

}  // namespace app
