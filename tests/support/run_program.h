// tests/support/run_program.h: runs a built program in a directory with piped standard input
// and a time limit, and a scratch directory that removes itself.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  bool timed_out = false;  // killed by the harness after RunOptions::timeout_seconds
  long max_resident_kb = 0;  // the program's peak resident size
  std::string out, err;
};

struct RunOptions {
  std::vector<std::string> args;  // the command line after the program's name
  bool close_stdin = false;   // no standard input at all (closed descriptor)
  bool keep_stdin_open = false;  // the input pipe stays open (a read past input waits)
  bool stderr_terminal = false;  // standard error is a pseudo-terminal (read into err)
  bool close_stdout = false;  // standard output closed
  bool close_stderr = false;  // standard error closed
  long file_size_limit = -1;  // RLIMIT_FSIZE in bytes (SIGXFSZ at its default action)
  long address_space_limit = -1;  // RLIMIT_AS in bytes
  std::string cgroup_procs;  // a cgroup's cgroup.procs file: the program runs in that cgroup
  int user = -1;             // a user (and group) id the program runs as, from a root test
  int timeout_seconds = 120;  // then the program is killed and the result is timed_out
  // Once standard output has shown trigger_text, on_trigger(pid) runs once (it may signal the
  // program, start another one or change its files), and with close_stdout_on_trigger the
  // reading end of standard output is closed, as a pipe into `head` is.
  std::string trigger_text;
  std::function<void(pid_t)> on_trigger;
  bool close_stdout_on_trigger = false;
};

// Starts the program as a shell would: every signal at its default action and none blocked
// (a test runner may hand some down ignored, which hides faults), in dir, with input on a
// pipe. Returns once the program has ended, or has been killed after the time limit.
inline RunResult run_program(const std::string &path, const std::string &input,
                             const std::string &dir, RunOptions opt = {}) {
  signal(SIGPIPE, SIG_IGN);  // the harness itself writes into pipes that may close
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) return {};
  if (opt.stderr_terminal) {  // the master side replaces the error pipe's reading end
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return {};
    close(err_pipe[0]);
    close(err_pipe[1]);
    err_pipe[0] = master;
    err_pipe[1] = slave;
  }
  for (int fd : {in_pipe[1], out_pipe[0], err_pipe[0]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  std::vector<char *> argv = {const_cast<char *>(path.c_str())};
  for (const std::string &a : opt.args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    if (opt.close_stdin) close(0);
    if (opt.close_stdout) close(1);
    if (opt.close_stderr) close(2);
    for (int sig = 1; sig < NSIG; sig++)
      if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct rlimit no_core = {0, 0};  // a signal that dumps core leaves no file in dir
    setrlimit(RLIMIT_CORE, &no_core);
    if (opt.file_size_limit >= 0) {
      struct rlimit rl = {rlim_t(opt.file_size_limit), rlim_t(opt.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (opt.address_space_limit >= 0) {
      struct rlimit rl = {rlim_t(opt.address_space_limit), rlim_t(opt.address_space_limit)};
      setrlimit(RLIMIT_AS, &rl);
    }
    if (opt.user >= 0 && (setgroups(0, nullptr) != 0 || setgid(gid_t(opt.user)) != 0 ||
                          setuid(uid_t(opt.user)) != 0))
      _exit(124);
    if (!opt.cgroup_procs.empty()) {
      const int fd = open(opt.cgroup_procs.c_str(), O_WRONLY);
      if (fd < 0 || write(fd, "0\n", 2) != 2) _exit(125);
      close(fd);
    }
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (!input.empty() && !opt.close_stdin) {
    ssize_t ignored = write(in_pipe[1], input.data(), input.size());
    (void)ignored;
  }
  if (!opt.keep_stdin_open) close(in_pipe[1]);

  RunResult r;
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string *sinks[2] = {&r.out, &r.err};
  int open_fds = 2;
  bool triggered = opt.trigger_text.empty();
  char buf[4096];
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(opt.timeout_seconds);
  while (open_fds > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 && !r.timed_out) {
      kill(pid, SIGKILL);
      r.timed_out = true;
    }
    int ready = poll(fds, 2, r.timed_out ? 1000 : int(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, size_t(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_fds--;
      }
    }
    if (!triggered && r.out.find(opt.trigger_text) != std::string::npos) {
      triggered = true;
      if (opt.on_trigger) opt.on_trigger(pid);
      if (opt.close_stdout_on_trigger && fds[0].fd >= 0) {
        close(fds[0].fd);
        fds[0].fd = -1;
        open_fds--;
      }
    }
  }
  int status = 0;
  struct rusage usage = {};
  wait4(pid, &status, 0, &usage);
  r.max_resident_kb = usage.ru_maxrss;
  if (opt.keep_stdin_open) close(in_pipe[1]);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Sets an environment variable for the programs a test starts, until the end of its scope.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char *name_;
};

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pi_test_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  bool exists(const std::string &name) const {
    std::error_code ec;
    return std::filesystem::symlink_status(file(name), ec).type() !=
           std::filesystem::file_type::not_found;
  }
  std::string read(const std::string &name) const {
    std::ifstream f(file(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  void write(const std::string &name, const std::string &content) const {
    std::ofstream f(file(name), std::ios::binary);
    f << content;
  }
  // Names of all entries in the directory, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// The sizes in a message or a plan line: "53.0 GiB" and the like, in bytes; -1 if none is there.
inline double size_in(const std::string &text) {
  double v = 0;
  char unit[8] = {};
  if (std::sscanf(text.c_str(), "%lf %3s", &v, unit) != 2) return -1;
  const std::string u = unit;
  return v * (u == "GiB" ? 1073741824.0 : u == "MiB" ? 1048576.0 : u == "KiB" ? 1024.0 : 0.0);
}

// Splits text into lines (without the line feeds).
inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) lines.push_back(line);
  return lines;
}

}  // namespace testing_support
