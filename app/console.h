// app/console.h: the dialogue, the log "pi.log" and the result file "pi.dat", shared by both
// drivers.
//
// Console lines go to standard output; messages about failures go to standard error as one
// line "<program>: <what went wrong>". Every failure ends the run through fail(), which first
// removes the files that must not outlive a failed run (app/run_guard.h).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "par/parallel.h"

namespace app {

// The largest length the power-of-two rounding can represent.
constexpr int kMaxLength = 1 << 30;

// The most threads -t/--threads accepts.
constexpr int kMaxThreads = par::kMaxThreads;

// Result of reading the FFT length.
enum class LengthRead { ok, no_input, not_a_number, too_large };

// Reads the length: white space (line feeds too) is skipped, then the rest of that line must be
// an optional sign and decimal digits, followed by nothing but blanks. Anything else there
// ("1,000,000", "1e3", "0x100", "12abc", "1 000 000") is not_a_number. Lengths above
// kMaxLength, and values that do not fit an int, are too_large; *value is set only for ok.
// *token receives the line without its surrounding blanks (for the message), at most a few
// dozen characters. Nothing after that line is read.
LengthRead read_length(std::FILE *in, int *value, std::string *token);

// The FFT length for an entered length: 2 for anything up to 2, otherwise the smallest power
// of two 2^k (k >= 2) not below it. Requires entered <= kMaxLength.
int round_length(int entered);

// Digits of a result of n radix digits that "pi.dat" receives (the leading digit included).
// The products and Newton steps deliver about n - 2 correct digits, and the running values of
// the mean iteration grow by a factor of two per step: once they pass the radix, the errors of
// their last digits reach the running correction term multiplied by the radix. The digits that
// such errors may reach are not written, so that every written digit is right. A run of
// log10(radix) n decimal digits takes about log2(log10(radix) n / 12) steps.
int result_digits(int n, int log10_radix);

// The decimals after the point of such a result: log10_radix (result_digits - 1).
long long result_decimals(int n, int log10_radix);

// The files of a run: the log, the result and the temporary result that replaces it.
constexpr const char *kLogName = "pi.log";
constexpr const char *kResultName = "pi.dat";
constexpr const char *kTemporaryResultName = "pi.dat.tmp";

// Name of the running program, used in messages ("pi_agm" or "pi_agm_swap").
void set_program_name(const char *name);
const char *program_name();

// What a program says of itself in its help text and messages.
struct ProgramInfo {
  const char *name;        // "pi_agm" or "pi_agm_swap"
  const char *version;     // the version text of the banner
  const char *summary;     // what the program is for, a few lines ending in a line feed
  const char *own_files;   // lines of the files only this program writes, or ""
  long long max_digits;    // the most decimals --digits accepts: those of a run at kMaxLength
};

// What the command line asks for: the prompt (neither field set), a length as if typed at the
// prompt, or a count of decimals.
struct Request {
  bool length_given = false;
  int length = 0;
  long long digits = 0;     // 0: not asked for
  bool checkpoints = true;  // --no-checkpoint turns them off (app/checkpoint.h)
  int threads = 0;          // -t/--threads N, 0 resolved to the processors the process may use
  bool threads_given = false;  // without -t: every processor, as many threads as can be had
};

// Reads the options with getopt_long: -d/--digits D, -n/--fft-length N, --no-checkpoint,
// -t/--threads N, -h/--help, --version.
// --help prints the usage text and --version the banner line on standard output, and the
// program ends with status 0. A usage error (an unknown option, a missing or malformed value,
// both -d and -n, an argument that is no option, D beyond info.max_digits, a thread count that
// is not a whole number from 0 to kMaxThreads) prints one line and
// "Try '<program> --help'" on standard error and ends the program with status 2. None of these
// touches a file. D is a whole number from 1 to info.max_digits; N is read as at the prompt.
Request parse_command_line(int argc, char **argv, const ProgramInfo &info);

// The start of a run: sets the program name, makes sure descriptors 0 to 2 are open, installs
// the signal handlers and takes the directory lock (app/run_guard.h) before any file is
// touched; removes a temporary result and a temporary checkpoint left by a killed run and fails
// at once when "pi.dat" could not be replaced at the end (a directory, or a file this user may
// not write); opens "pi.log" and prints the banner with the version text to console and log.
// Without a length or a digit count on the command line it asks for the length and reads it (a
// length that cannot be read or is too large fails the run); then it prints "initializing...".
// Returns the length entered or given (0 when digits were asked for).
int start_run(const ProgramInfo &info, const Request &request);

// The smallest power of two nfft (at most kMaxLength) for which digits_at(nfft), the decimals
// a run of that length writes, reaches digits. The candidates start at the smallest length that
// could and double; a length whose most_digits_at(nfft), the most decimals its radix test could
// allow, falls short is passed over without a test. digits_at may end the run (a length that
// does not fit in memory).
int length_for_digits(long long digits, const std::function<long long(int nfft)> &digits_at,
                      const std::function<long long(int nfft)> &most_digits_at);

// Cuts a result text "3.<decimals>e0" that holds at least `decimals` decimals to exactly that
// many, keeping "e0".
void cut_decimals(char *text, long long decimals);

// The AGM steps a run of n digits of radix 10^log10_radix is expected to take: the precision
// line doubles from about 44 (4 log10_radix times the radix digits that agree) until it passes
// log10_radix n.
int agm_steps_expected(int n, int log10_radix);

// The progress line: while standard error is a terminal, one line on it that shows the AGM step
// of steps_expected, the thread count, the share of the work done, the time since
// progress_begin and an estimate of the time left. The work weighs the start values and the
// final combination by what they cost against a step, so that the estimate holds from the first
// step. Console lines (to_console) and failure messages erase it first; progress_end erases it
// for good. Nothing is shown when standard error is not a terminal. A resumed run calls
// progress_resume with the steps done before it, so that its estimate follows the pace of its
// own steps.
void progress_begin(int steps_expected);
void progress_resume(int steps_done);
void progress_step(int step);
void progress_end();
// Erases a shown progress line with one write; async-signal-safe.
void progress_erase_now();

// The end of a successful run: closes the log (a failed close fails the run) and releases the
// directory lock.
void finish_run();

// Prints "<program>: <message>" on standard error after removing the run's scratch files
// (app/run_guard.h), and exits with status 1.
[[noreturn]] void fail(const std::string &message);

// "<file>: <strerror(err)>" for messages.
std::string file_reason(const char *file, int err);

// Opens "pi.log" for writing, truncated. A link, a file with other names or a file that is
// not regular at that name is replaced by a new file and never written through; a log that
// cannot be opened (a directory, no permission) fails the run.
void open_log();

// Writes text to the console, then to the log; a failed log write fails the run.
void to_both(const std::string &text);

// Writes text to the console only.
void to_console(const std::string &text);

// Writes text to the log only; a failed write fails the run.
void to_log(const std::string &text);

// printf-style formatting into a std::string.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes "pi.dat": prints "writing pi.dat...\n" on the console, writes text and a line feed to
// a new temporary file beside it, flushes it to the disk and renames it over "pi.dat" (a link
// there is replaced, its target is not touched). On any failure the temporary file is removed,
// an earlier "pi.dat" stays byte for byte as it was, and the run fails.
void write_result(const char *text);

// "Allocation Failure!\n" on the console, cleanup, exit status 1.
[[noreturn]] void allocation_failure();

// bytes from the heap, released with std::free; nullptr when there are none. An array of
// several large pages starts on a large-page boundary, so that a system that backs memory with
// large pages of its own accord can give them to its whole large pages. The program does not
// ask for them: the products no longer reorder their arrays, and with small pages they ran as
// fast, while a virtual machine that hands freed memory back to its host was several times
// slower to give a large page than the small pages of the same bytes.
void *allocate_bytes(size_t bytes);

// count elements of T from the heap; a failed allocation ends the run as allocation_failure().
template <class T>
T *allocate(size_t count) {
  T *p = static_cast<T *>(allocate_bytes(count * sizeof(T)));
  if (!p) allocation_failure();
  return p;
}

}  // namespace app
