// app/console.h: the dialogue, the log "pi.log" and the result file "pi.dat", shared by both
// drivers.
//
// Console lines go to standard output; messages about failures go to standard error as one
// line "<program>: <what went wrong>". Every failure ends the run through fail(), which first
// runs the cleanup the driver registered (removing files that must not outlive a failed run).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace app {

// The largest length the power-of-two rounding can represent.
constexpr int kMaxLength = 1 << 30;

// Result of reading the FFT length.
enum class LengthRead { ok, no_input, not_a_number, too_large };

// Reads one integer from in the way "%d" does: leading white space skipped, an optional sign,
// then decimal digits up to the first other character (which is left unread). Lengths above
// kMaxLength, and values that do not fit an int, are too_large; *value is set only for ok.
// *token receives what was read (for the message), at most a few dozen characters.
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

// Largest distance of a product coefficient from an integer that a run accepts. Good runs stay
// far below it at every length, while a distance of 0.5 means wrong digits.
constexpr double kRoundoffLimit = 0.35;

// Fails the run when roundoff (the largest distance the products have shown, NaN for a
// coefficient that was not finite) is above kRoundoffLimit: no result is written.
void check_roundoff(double roundoff, int nfft);

// Name of the running program, used in messages ("pi_agm" or "pi_agm_swap").
void set_program_name(const char *name);

// The start of a run: sets the program name, opens "pi.log", prints the banner with the
// version text to console and log, asks for the length, reads it and prints "initializing...".
// A length that cannot be read or is too large fails the run. Returns the entered length.
int start_run(const char *program, const char *version);

// Function run by fail() before the message is printed (at most one; nullptr for none).
void set_failure_cleanup(void (*cleanup)());

// Prints "<program>: <message>" on standard error, runs the cleanup and exits with status 1.
[[noreturn]] void fail(const std::string &message);

// "<file>: <strerror(err)>" for messages.
std::string file_reason(const char *file, int err);

// Opens "pi.log" for writing (truncating it); fails the run if it cannot be opened.
void open_log();

// Writes text to the console, then to the log; a failed log write fails the run.
void to_both(const std::string &text);

// Writes text to the console only.
void to_console(const std::string &text);

// Writes text to the log only; a failed write fails the run.
void to_log(const std::string &text);

// Closes the log; a failed close fails the run.
void close_log();

// printf-style formatting into a std::string.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes "pi.dat": opens it for writing, prints "writing pi.dat...\n" on the console, writes
// text and a line feed, closes it. Any failure removes what this call wrote and fails the run;
// a "pi.dat" that could not be opened is left as it was.
void write_result(const char *text);

// "Allocation Failure!\n" on the console, cleanup, exit status 1.
[[noreturn]] void allocation_failure();

// bytes from the heap, released with std::free; nullptr when there are none. An array of
// several large pages starts on a large-page boundary, and the system is asked to back its
// whole large pages with large pages where it can: the transforms walk the arrays with long
// strides, and with small pages their address translations miss the processor's caches. The
// partial large page at the end keeps small pages, so the resident size stays that of the
// bytes touched.
void *allocate_bytes(size_t bytes);

// count elements of T from the heap; a failed allocation ends the run as allocation_failure().
template <class T>
T *allocate(size_t count) {
  T *p = static_cast<T *>(allocate_bytes(count * sizeof(T)));
  if (!p) allocation_failure();
  return p;
}

}  // namespace app
