// app/command_line.h: what a run is asked for, on the command line or at the prompt.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "par/parallel.h"

namespace app {

// The largest length the power-of-two rounding can represent.
constexpr int kMaxLength = 1 << 30;

// The most threads -t/--threads accepts.
constexpr int kMaxThreads = par::kMaxThreads;

// What a program says of itself in its help text and messages.
struct ProgramInfo {
  const char *name;        // "pi_agm" or "pi_agm_swap"
  const char *version;     // the version text of the banner
  const char *summary;     // what the program is for, a few lines ending in a line feed
  const char *own_files;   // lines of the files only this program writes, or ""
  long long max_digits;    // the most decimals --digits accepts: those of a run at kMaxLength
  int swap_files;          // how many swap files it has: the most --swap-dir it takes (0: none)
};

// What the command line asks for: the prompt (neither a length nor digits), a length as if
// typed at the prompt, or a count of decimals; or the help text or the version line.
struct Request {
  enum class Action { run, plan, help, version } action = Action::run;
  bool length_given = false;
  int length = 0;
  long long digits = 0;     // 0: not asked for
  bool checkpoints = true;  // --no-checkpoint turns them off (app/checkpoint.h)
  int threads = 0;          // -t/--threads N, 0 resolved to the processors the process may use
  bool threads_given = false;  // without -t: every processor, as many threads as can be had
  std::vector<std::string> swap_dirs;  // each --swap-dir DIR, in order; none: the working directory
};

// Reads the options with getopt_long: -d/--digits D, -n/--fft-length N, --no-checkpoint,
// -t/--threads N, --swap-dir DIR (repeatable), --plan, -h/--help, --version. A usage error (an
// unknown option, a missing or malformed value, both -d and -n, an argument that is no option,
// D beyond info.max_digits, a thread count that is not a whole number from 0 to kMaxThreads,
// --swap-dir to a program without swap files, an empty DIR, more --swap-dir than
// info.swap_files) throws UsageError
// (app/failure.h) with its one line. Nothing here touches a file. D is a whole number from 1 to
// info.max_digits; N is read as at the prompt.
Request parse_command_line(int argc, char **argv, const ProgramInfo &info);

// The help text, on standard output.
void print_usage(const ProgramInfo &info);

// Result of reading the FFT length.
enum class LengthRead { ok, no_input, not_a_number, too_large };

// Reads the length: white space (line feeds too) is skipped, then the rest of that line must be
// an optional sign and decimal digits, followed by nothing but blanks. Anything else there
// ("1,000,000", "1e3", "0x100", "12abc", "1 000 000") is not_a_number. Lengths above
// kMaxLength, and values that do not fit an int, are too_large; *value is set only for ok.
// *token receives the line without its surrounding blanks, each run of blanks in it as one and
// "..." where it is cut (for the message), at most a few dozen characters. Nothing after that
// line is read.
LengthRead read_length(std::FILE *in, int *value, std::string *token);

// Asks for the length on the console and reads it from standard input: a length that cannot be
// read or is too large fails the run.
int ask_length();

// The FFT length for an entered length: 2 for anything up to 2, otherwise the smallest power
// of two 2^k (k >= 2) not below it. Requires entered <= kMaxLength.
int round_length(int entered);

}  // namespace app
