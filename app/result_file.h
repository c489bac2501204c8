// app/result_file.h: the result file "pi.dat" and the temporary file that replaces it.
#pragma once

namespace app {

constexpr const char *kResultName = "pi.dat";
constexpr const char *kTemporaryResultName = "pi.dat.tmp";

// Removes what a killed run left of its temporary result (and temporary checkpoint), and fails
// now rather than after the calculation when the result could not replace "pi.dat": the new
// result is written as a new file beside it and renamed over it, so the directory must take a
// new file (one is made and removed), an earlier pi.dat must not be a directory or a file this
// user may not write, and in a directory where only a file's owner may replace it (the sticky
// bit) an earlier pi.dat must be this user's.
void prepare_result();

// Writes "pi.dat": prints "writing pi.dat...\n" on the console, writes text and a line feed to
// a new temporary file beside it, flushes it to the disk and renames it over "pi.dat" (a link
// there is replaced, its target is not touched). On any failure the temporary file is removed,
// an earlier "pi.dat" stays byte for byte as it was, and the run fails.
void write_result(const char *text);

// Cuts a result text "3.<decimals>e0" that holds at least `decimals` decimals to exactly that
// many, keeping "e0".
void cut_decimals(char *text, long long decimals);

}  // namespace app
