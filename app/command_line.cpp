/*
 * Turns what the user types, at the prompt or as options, into checked numbers and a Request. Both
 * ways feed their characters to the same WholeNumber, and classify_length applies one set of
 * limits to a length from either, so "1e3" is refused at the prompt and after -n alike. Problems
 * at the prompt end the run through fail(), those on the command line are thrown as UsageError.
 * round_length is a separate step: parsing keeps the length as entered, and a caller must round it
 * before using it as a transform length.
 */
#include "app/command_line.h"

#include <getopt.h>

#include <cctype>
#include <climits>
#include <cstdio>

#include "app/console.h"
#include "app/failure.h"

namespace app {
namespace {

constexpr size_t kTokenMax = 40;

// The line feed is left out on purpose: read_length ends the line at it, and in an option's value
// it makes the number malformed.
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A whole number fed character by character: [sign] digits [blanks], nothing else.
struct WholeNumber {
  // Far above every limit checked here, yet low enough that one more decimal digit still fits a
  // long long.
  static constexpr long long kCap = 100000000000000000LL;  // larger magnitudes overflow
  bool negative = false, any_digit = false, after_digits = false, bad = false, overflow = false;
  bool first = true;
  long long magnitude = 0;

  // Flags only ever go from false to true, so one wrong character spoils the number whatever
  // follows. In "1 000" the blank sets after_digits and the next 0 is then bad; a blank before the
  // first digit is bad too, so a caller must skip leading white space itself.
  void feed(int c) {
    if (is_blank(c)) {
      after_digits = after_digits || any_digit;
      bad = bad || !any_digit;
    } else if (std::isdigit(c) && !after_digits) {
      any_digit = true;
      // Growth stops once magnitude passes kCap, so the largest value formed is 10 * 10^17 + 9,
      // without signed overflow. Leading zeros keep it at 0 and never count as overflow, however
      // many there are.
      if (magnitude <= kCap) magnitude = magnitude * 10 + (c - '0');
      if (magnitude > kCap) overflow = true;
    } else if (first && (c == '+' || c == '-')) {
      negative = (c == '-');
    } else {
      bad = true;
    }
    first = false;
  }
  // A lone sign or empty text has no digit and is not valid. Overflow is not covered here: callers
  // must test it before they trust value().
  bool valid() const { return any_digit && !bad; }
  long long value() const { return negative ? -magnitude : magnitude; }
};

LengthRead classify_length(const WholeNumber &w, int *value) {
  if (!w.valid()) return LengthRead::not_a_number;
  const long long v = w.value();
  // The range is tested on the long long, before the narrowing to int. Zero and negative lengths
  // pass, down to INT_MIN; round_length later makes them 2.
  if (w.overflow || v < INT_MIN || v > kMaxLength) return LengthRead::too_large;
  *value = int(v);
  return LengthRead::ok;
}

}  // namespace

LengthRead read_length(std::FILE *in, int *value, std::string *token) {
  token->clear();
  int c = std::getc(in);
  while (c != EOF && std::isspace(c)) c = std::getc(in);
  // Only white space came before the end of input. A last line without a line feed is still read
  // as a number, since the loop below ends at either.
  if (c == EOF) return LengthRead::no_input;

  // The whole rest of the line is read; it must be [sign] digits [blanks]. The token shows it
  // with each run of blanks as one, and "..." where it is cut.
  WholeNumber w;
  size_t shown = 0;  // length of *token without the blanks at its end
  bool cut = false;
  // Reading goes on after a bad character or a full token, so the line is consumed to its end and
  // the message can show it.
  for (; c != EOF && c != '\n'; c = std::getc(in)) {
    w.feed(c);
    if (is_blank(c)) {
      // A blank that finds the token full is dropped without setting cut, so blanks alone after 40
      // characters do not add "...".
      if (!token->empty() && token->back() != ' ' && token->size() < kTokenMax) token->push_back(' ');
    } else if (token->size() < kTokenMax) {
      token->push_back(char(c));
      shown = token->size();
    } else {
      cut = true;
    }
  }
  // Drops the one space that blanks at the end of the line may have left: "12" and two blanks give
  // "12 " with shown at 2, hence "12".
  token->resize(shown);
  if (cut) *token += "...";
  return classify_length(w, value);
}

int ask_length() {
  to_console("length of FFT =?\n");
  int entered = 0;
  std::string token;
  // The failing cases have no break: they rely on fail() not returning.
  switch (read_length(stdin, &entered, &token)) {
    case LengthRead::ok:
      break;
    case LengthRead::no_input:
      fail("expected an integer FFT length on standard input, got end of input");
    case LengthRead::not_a_number:
      fail("expected an integer FFT length on standard input, got \"" + token + "\"");
    case LengthRead::too_large:
      fail(format("FFT length %s is too large: the largest accepted length is %d", token.c_str(),
                  kMaxLength));
  }
  return entered;
}

// Doubles from 4 until the length is reached: 3 gives 4, 1000 gives 1024, 1024 stays. At the
// largest accepted length, 2^30, the loop stops just there; a larger argument would make the next
// doubling overflow int.
int round_length(int entered) {
  if (entered <= 2) return 2;
  int nfft = 4;
  while (nfft < entered) nfft *= 2;
  return nfft;
}

// The option line of --swap-dir, for a program with swap files.
std::string swap_dir_usage(const ProgramInfo &info) {
  if (info.swap_files == 0) return "";
  return format(
      "      --swap-dir DIR  put the swap files in DIR instead of the current directory;\n"
      "                      given up to %d times, spread them over the directories so\n"
      "                      that files used together lie apart: tmp1fft.swp alone in the\n"
      "                      first, the others in turn over the rest (--plan shows where);\n"
      "                      each DIR is locked with its own pi.lock while the run uses it\n",
      info.swap_files);
}

void print_usage(const ProgramInfo &info) {
  // The arguments must keep the order of the conversions in the text. The string from
  // swap_dir_usage is a temporary that lives until printf returns, so its c_str() may be passed
  // directly.
  std::printf(
      "Usage: %s [-d D | -n N] [-t T] [--no-checkpoint]%s [--plan]\n%s\n"
      "Options:\n"
      "  -d, --digits D      write exactly D decimals of pi, D from 1 to %lld; the program\n"
      "                      picks the shortest FFT length that gives them\n"
      "  -n, --fft-length N  use the FFT length N, rounded up to a power of two (at most %d)\n"
      "  -t, --threads T     compute on T threads (default and 0: every processor the\n"
      "                      program may run on, here %d); the digits and files are the\n"
      "                      same for every T\n"
"      --no-checkpoint write no checkpoint, and start afresh even if pi.ckpt is there\n"
      "%s"
      "      --plan          print what the run would compute and need, and compute nothing\n"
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
      info.name, info.swap_files > 0 ? " [--swap-dir DIR]..." : "", info.summary,
      info.max_digits, kMaxLength, par::available_processors(), swap_dir_usage(info).c_str(),
      info.own_files);
}

Request parse_command_line(int argc, char **argv, const ProgramInfo &info) {
  // Set before any option is read, so that a usage error already has the right program name.
  set_program_name(info.name);
  // Values above any character code, so that these long options cannot be mistaken for a short
  // one.
  constexpr int kVersionOption = 1000, kNoCheckpointOption = 1001, kPlanOption = 1002,
                kSwapDirOption = 1003;
  static const struct option kLong[] = {{"digits", required_argument, nullptr, 'd'},
                                        {"fft-length", required_argument, nullptr, 'n'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, kVersionOption},
                                        {"no-checkpoint", no_argument, nullptr,
                                         kNoCheckpointOption},
                                        {"threads", required_argument, nullptr, 't'},
                                        {"plan", no_argument, nullptr, kPlanOption},
                                        {"swap-dir", required_argument, nullptr, kSwapDirOption},
                                        {nullptr, 0, nullptr, 0}};
  Request r;
  bool digits_given = false;
  opterr = 0;  // the messages are ours
  // The leading ':' in the option string makes a missing value come back as ':' instead of '?',
  // which gives it a message of its own.
  for (int c; (c = getopt_long(argc, argv, ":d:n:t:h", kLong, nullptr)) != -1;) {
    // What was given, for a message: a long option up to its '=', or the short option.
    const std::string arg = argv[optind - 1];
    const bool long_form = arg.compare(0, 2, "--") == 0;
    const std::string given = long_form ? arg.substr(0, arg.find('='))
                                        : optopt > 0 && optopt < 256 ? std::string("-") + char(optopt)
                                                                     : arg;
    WholeNumber w;
    // Only these options are numbers, and optarg is null for an option without a value. The cast
    // matters because std::isdigit is undefined for a negative char.
    if (c == 'd' || c == 'n' || c == 't')
      for (const char *q = optarg; *q; q++) w.feed(static_cast<unsigned char>(*q));
    switch (c) {
      case 'd':
        if (!w.valid() || w.overflow || w.value() < 1)
          throw UsageError(format("--digits needs a whole number from 1 to %lld, not \"%s\"",
                             info.max_digits, optarg));
        // Split from the test above so that a well-formed count learns the program's limit; one
        // that overflowed has already been refused as malformed.
        if (w.value() > info.max_digits)
          throw UsageError(format("--digits %s is more than %s can give: at most %lld digits", optarg,
                             info.name, info.max_digits));
        r.digits = w.value();
        digits_given = true;
        break;
      case 'n':
        switch (classify_length(w, &r.length)) {
          case LengthRead::ok: break;
          case LengthRead::too_large:
            throw UsageError(format("--fft-length %s is too large: the largest accepted length is %d",
                               optarg, kMaxLength));
          default:
            throw UsageError(format("--fft-length needs a whole number, not \"%s\"", optarg));
        }
        // A flag is needed because 0 is itself an accepted length.
        r.length_given = true;
        break;
      case 't':
        if (!w.valid() || w.overflow || w.value() < 0 || w.value() > kMaxThreads)
          throw UsageError(format("--threads needs a whole number from 0 to %d, not \"%s\"", kMaxThreads,
                             optarg));
        // 0 is resolved here, so later code sees a real count, but threads_given is set all the
        // same.
        r.threads = w.value() == 0 ? par::available_processors() : int(w.value());
        r.threads_given = true;
        break;
      case 'h':
        // Parsing goes on, so a later mistake is still a usage error, and of --help, --plan and
        // --version the last one given wins.
        r.action = Request::Action::help;
        break;
      case kPlanOption:
        r.action = Request::Action::plan;
        break;
      case kNoCheckpointOption:
        r.checkpoints = false;
        break;
      case kSwapDirOption:
        if (info.swap_files == 0)
          throw UsageError(format("--swap-dir is for pi_agm_swap: %s keeps every number in memory and "
                                  "has no swap files", info.name));
        if (*optarg == '\0') throw UsageError("--swap-dir needs a directory, not \"\"");
        // Tested before the push: with 3 swap files the third directory finds 2 in the list and is
        // taken, a fourth finds 3 and is refused.
        if (int(r.swap_dirs.size()) == info.swap_files)
          throw UsageError(format("--swap-dir is given more than %d times: %s has %d swap files",
                                  info.swap_files, info.name, info.swap_files));
        r.swap_dirs.push_back(optarg);
        break;
      case kVersionOption:
        r.action = Request::Action::version;
        break;
      case ':':
        throw UsageError("option '" + given + "' needs a value");
      default:
        // A known long option given a value it does not take comes back with its own letter.
        if (long_form && optopt != 0 && arg.find('=') != std::string::npos)
          throw UsageError("option '" + given + "' takes no value");
        // getopt_long leaves optopt at 0 for a long name it does not know, so "--foo=3" ends here,
        // while "--plan=3" is told that the option takes no value.
        throw UsageError("unknown option '" + given + "'");
    }
  }
  if (optind < argc) throw UsageError(std::string("unexpected argument '") + argv[optind] + "'");
  // Checked after the loop, so the order of the two options does not matter.
  if (digits_given && r.length_given) throw UsageError("--digits and --fft-length exclude each other");
  return r;
}

}  // namespace app
