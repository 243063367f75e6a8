// A survey read over a pseudo-terminal with the real libserialport: korbi-link's download against
// a reader that only drains the same bytes from the same kind of peer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dmpformat.h"
#include "survey_fixture.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The simulated instrument on a pty, serving `dump` until it is stopped.
class Bridge {
 public:
  explicit Bridge(const fs::path& dump) {
    int toBridge[2];
    int fromBridge[2];
    // Close-on-exec, so the bridge holds only its own ends and sees its input close.
    if (pipe2(toBridge, O_CLOEXEC) != 0 || pipe2(fromBridge, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toBridge[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromBridge[1], 1);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("KORBI_SIM_DMP=" + dump.string());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(KORBI_SIM_PTY), nullptr};
    posix_spawn(&pid_, KORBI_SIM_PTY, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(toBridge[0]);
    close(fromBridge[1]);
    input_ = toBridge[1];
    // The bridge's output stays open while it runs: it may still write there.
    output_ = fdopen(fromBridge[0], "r");
    char line[256] = {};
    if (output_ && fgets(line, sizeof line, output_)) pty_ = std::string(line, strcspn(line, "\n"));
  }
  ~Bridge() {
    if (input_ >= 0) close(input_);  // the bridge ends when its input closes
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    if (output_) fclose(output_);
  }
  const std::string& pty() const { return pty_; }

 private:
  pid_t pid_ = 0;
  int input_ = -1;
  FILE* output_ = nullptr;
  std::string pty_;
};

double korbiDownload(const std::string& pty) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string("LIBSERIALPORT_PATH=") + KORBI_REAL_LIBSERIALPORT);
  env.push_back(std::string("LD_PRELOAD=") + KORBI_PTY_SHIM);
  env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::vector<std::string> command{KORBI_LINK_EXE, "download", "--port", pty, "--no-archive"};
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sends the command and reads until the end marker: the least any reader must do.
double drain(const std::string& pty, std::size_t expected) {
  const auto start = Clock::now();
  const int fd = open(pty.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  termios mode{};
  tcgetattr(fd, &mode);
  cfmakeraw(&mode);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  tcsetattr(fd, TCSANOW, &mode);
  if (write(fd, "getdata\n", 8) != 8) return close(fd), -1;
  std::string got;
  char buffer[65536];
  while (got.size() < expected + 7 || got.compare(got.size() - 7, 7, "KO2Over") != 0) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  if (got.size() < expected) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_DownloadOverPty(benchmark::State& state) {
  std::string folder = (fs::temp_directory_path() / "korbi-pty-bench-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    state.SkipWithError("cannot create a temporary folder");
    return;
  }
  const std::vector<std::uint8_t> transfer = korbi::bench::surveyTransfer(400, 150);
  const fs::path dump = fs::path(folder) / "survey.dmp";
  std::ofstream(dump, std::ios::binary) << korbi::toDmpText(transfer);
  double korbiMs = 0;
  double drainMs = 0;
  for (auto _ : state) {
    double k = -1;
    double d = -1;
    {
      const Bridge bridge(dump);
      k = korbiDownload(bridge.pty());
    }
    {
      const Bridge bridge(dump);
      d = drain(bridge.pty(), transfer.size());
    }
    if (k < 0 || d < 0) {
      state.SkipWithError(k < 0 ? "korbi-link download failed" : "the drain reader failed");
      break;
    }
    korbiMs += k;
    drainMs += d;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["korbi_link_ms"] = korbiMs / runs;
  state.counters["drain_ms"] = drainMs / runs;
  state.counters["ratio"] = drainMs > 0 ? korbiMs / drainMs : 0;
  state.counters["bytes"] = static_cast<double>(transfer.size());
  fs::remove_all(folder);
}
BENCHMARK(BM_DownloadOverPty)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
