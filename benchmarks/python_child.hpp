// A python3 child that a benchmark keeps running beside its own work, so that the two
// sides can be timed in turns (interleaved) rather than one after the other: the child
// runs a program that answers one line per line it is sent.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvane::bench {

class PythonChild {
 public:
  // Starts `python3 -c program`; running() tells whether it started. BLAS threads are
  // kept to one: idle ones would only take cores from both sides.
  explicit PythonChild(const std::string& program) {
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0) return;
    if (pipe(from_child) != 0) {
      close(to_child[0]);
      close(to_child[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-c"), const_cast<char*>(program.c_str()), nullptr};
    const bool started = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    if (!started) {
      close(to_child[1]);
      close(from_child[0]);
      pid_ = 0;
      return;
    }
    to_ = fdopen(to_child[1], "w");
    from_ = fdopen(from_child[0], "r");
  }
  ~PythonChild() { stop(); }
  PythonChild(const PythonChild&) = delete;
  PythonChild& operator=(const PythonChild&) = delete;

  bool running() const { return from_ != nullptr; }

  // The child's next line (without its line break); empty once it is gone, and then it
  // is stopped.
  std::string read_line() {
    char line[512] = {};
    if (from_ == nullptr || std::fgets(line, sizeof line, from_) == nullptr) {
      stop();
      return {};
    }
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // Sends `request` as one line and reads the number the child answers; 0 when it is gone.
  double ask(const std::string& request) {
    if (!running()) return 0.0;
    std::fprintf(to_, "%s\n", request.c_str());
    std::fflush(to_);
    return std::strtod(read_line().c_str(), nullptr);
  }

 private:
  void stop() {
    if (to_ != nullptr) std::fclose(to_);
    if (from_ != nullptr) std::fclose(from_);
    to_ = from_ = nullptr;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  pid_t pid_ = 0;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

}  // namespace korvane::bench
