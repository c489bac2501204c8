// Comparison program: pi to D decimal digits with CLN's constant, written to pi_cln.txt.
#include <cln/float.h>
#include <cln/float_io.h>
#include <cln/real.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s digits\n", argv[0]);
    return 2;
  }
  unsigned long digits = std::strtoul(argv[1], nullptr, 10);
  cln::cl_F pi = cln::pi(cln::float_format(digits + 2));
  std::ofstream f("pi_cln.txt");
  f << pi << "\n";
  return f.good() ? 0 : 1;
}
