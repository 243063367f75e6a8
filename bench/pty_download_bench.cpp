// A survey read of 400 sections of 150 shots (about 970 KB) over a pseudo-terminal, the
// simulated instrument on the other side (korbi-sim-pty) and the real libserialport on this
// one, side by side with a reader that only drains the same answer from the same kind of peer:
//
//   BM_DrainReader          opens the terminal raw, writes "getdata", reads until the marker
//   BM_SessionRead/0        the page's survey read: open, write, the answer wait, decoding (each
//                           section's block hashed, as a cave knows it), close
//   BM_SessionRead/1        the same with the transfer archived (as `download` and the window
//                           do): a new file every time, beside the instrument's previous
//                           transfer, and the sections new since that transfer marked
//   BM_SessionReadAtLineRate  the same two with the instrument sending 1 KB a millisecond
//   BM_DownloadCommand      `korbi-link download --port PTY --dmp FILE --no-archive`, start-up
//                           included
//
// The real libserialport opens a pty only with the test shim preloaded: the benchmark starts
// itself again with LD_PRELOAD set when it is not.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <qcorotask.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/transferarchive.h"
#include "session/myhomepagestate.h"
#include "support/survey_fixture.h"
#include "survey/dmpformat.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using korbi::MyHomePageState;

constexpr std::string_view kMarker = "KO2Over";

const std::vector<std::uint8_t>& survey() {
  static const std::vector<std::uint8_t> bytes = korbi::bench::surveyTransfer(400, 150);
  return bytes;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) out.emplace_back(*entry);
  for (const std::string& assignment : extra) {
    const std::string key = assignment.substr(0, assignment.find('=') + 1);
    std::erase_if(out, [&](const std::string& e) { return e.starts_with(key); });
    out.push_back(assignment);
  }
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// korbi-sim-pty serving the survey; it ends when its standard input closes.
class Bridge {
 public:
  Bridge(const fs::path& dmp, const std::vector<std::string>& settings) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
      std::perror("pipe");
      std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<std::string> assignments = settings;
    assignments.push_back("KORBI_SIM_DMP=" + dmp.string());
    std::vector<std::string> env = environmentWith(assignments);
    std::vector<std::string> args = {KORBI_SIM_PTY_EXE};
    if (posix_spawn(&pid_, KORBI_SIM_PTY_EXE, &actions, nullptr, pointers(args).data(),
                    pointers(env).data()) != 0) {
      std::perror("posix_spawn korbi-sim-pty");
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    lifeline_ = toChild[1];
    char c = 0;
    while (read(fromChild[0], &c, 1) == 1 && c != '\n') path_ += c;
    close(fromChild[0]);
    if (!path_.starts_with("/dev/pts/")) {
      std::fprintf(stderr, "korbi-sim-pty gave no terminal: \"%s\"\n", path_.c_str());
      std::exit(1);
    }
  }
  ~Bridge() {
    close(lifeline_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  const std::string& path() const { return path_; }

 private:
  pid_t pid_ = -1;
  int lifeline_ = -1;
  std::string path_;
};

struct Fixture {
  fs::path folder = korbi::bench::benchFolder("korbi-pty-bench");
  fs::path dmp = folder / "survey.dmp";
  std::optional<Bridge> bridge;
  // About 1 MB/s, the pace of a full-speed USB serial line at its best.
  std::optional<Bridge> pacedBridge;
  Fixture() {
    std::ofstream(dmp) << korbi::toDmpText(survey());
    bridge.emplace(dmp, std::vector<std::string>{});
    pacedBridge.emplace(
        dmp, std::vector<std::string>{"KORBI_SIM_CHUNK=1024", "KORBI_SIM_CHUNK_DELAY_MS=1"});
  }
  ~Fixture() {
    bridge.reset();
    pacedBridge.reset();
    fs::remove_all(folder);
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// Reads one answer the plain way: raw terminal, the command line, then every byte as soon as
// poll says it is there, until the marker.
std::size_t drainOnce(const std::string& path, std::vector<std::uint8_t>& buffer) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  termios settings{};
  tcgetattr(fd, &settings);
  cfmakeraw(&settings);
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  tcsetattr(fd, TCSANOW, &settings);
  tcflush(fd, TCIOFLUSH);
  buffer.clear();
  constexpr std::string_view line = "getdata\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    close(fd);
    return 0;
  }
  std::uint8_t chunk[65536];
  while (true) {
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, 2000) <= 0 || (watch.revents & (POLLERR | POLLHUP))) break;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) {
      if (n < 0 && errno == EAGAIN) continue;
      break;
    }
    const std::size_t from =
        buffer.size() >= kMarker.size() ? buffer.size() - kMarker.size() + 1 : 0;
    buffer.insert(buffer.end(), chunk, chunk + n);
    if (std::search(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end(),
                    kMarker.begin(), kMarker.end()) != buffer.end()) {
      close(fd);
      return buffer.size() - kMarker.size();
    }
  }
  close(fd);
  return 0;
}

void BM_DrainReader(benchmark::State& state) {
  const std::string& path = fixture().bridge->path();
  std::vector<std::uint8_t> buffer;
  buffer.reserve(survey().size() + 64);
  for (auto _ : state) {
    if (drainOnce(path, buffer) != survey().size()) {
      state.SkipWithError("the drain reader did not get the whole survey");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey().size()));
}
BENCHMARK(BM_DrainReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void sessionRead(benchmark::State& state, const std::string& path) {
  const bool archive = state.range(0) != 0;
  const fs::path archiveFolder = korbi::bench::benchFolder("korbi-pty-bench-archive");
  // The archive already holds the instrument's previous read: the same survey before its last
  // section was taken.
  const std::size_t lastSection = 10 + 150 * 16;
  const std::vector<std::uint8_t> previous(survey().begin(), survey().end() - lastSection);
  const fs::path previousFile = archiveFolder / "2020-01-01_000000_unknown.dmp";
  std::ofstream(previousFile) << korbi::toDmpText(previous);
  for (auto _ : state) {
    MyHomePageState page;
    page.setArchiveFolder(archive ? std::optional<fs::path>(archiveFolder) : std::nullopt);
    page.initKorbiPort(QString::fromStdString(path), false);
    const korbi::Answer answer = QCoro::waitFor(page.readSurvey()).answer;
    if (!answer.complete() || page.transferBuffer() != survey() || page.sectionCount() != 400) {
      state.SkipWithError("the page did not read the whole survey");
      break;
    }
    state.PauseTiming();
    // Every read is a new transfer to the archive, not one it already holds; the archive's index
    // stays, as it does between reads.
    for (const auto& entry : fs::directory_iterator(archiveFolder)) {
      if (entry.path() != previousFile && entry.path().filename() != korbi::kArchiveIndexName)
        fs::remove_all(entry.path());
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey().size()));
  fs::remove_all(archiveFolder);
}
void BM_SessionRead(benchmark::State& state) { sessionRead(state, fixture().bridge->path()); }
BENCHMARK(BM_SessionRead)
    ->ArgNames({"archive"})
    ->Args({0})
    ->Args({1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SessionReadAtLineRate(benchmark::State& state) {
  sessionRead(state, fixture().pacedBridge->path());
}
BENCHMARK(BM_SessionReadAtLineRate)
    ->ArgNames({"archive"})
    ->Args({0})
    ->Args({1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DownloadCommand(benchmark::State& state) {
  const std::string& path = fixture().bridge->path();
  const fs::path out = fixture().folder / "download.dmp";
  std::vector<std::string> env = environmentWith(
      {"QT_QPA_PLATFORM=offscreen", "LIBSERIALPORT_PATH=" KORBI_REAL_LIBSERIALPORT});
  std::vector<std::string> args = {KORBI_LINK_EXE, "download",   "--port",      path,
                                   "--dmp",        out.string(), "--no-archive"};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = -1;
    int status = 0;
    if (posix_spawn(&pid, KORBI_LINK_EXE, &quiet, nullptr, pointers(args).data(),
                    pointers(env).data()) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("korbi-link download failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&quiet);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * survey().size()));
}
BENCHMARK(BM_DownloadCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The real library on a pty needs the shim ahead of the C library.
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr ||
      std::string_view(preload).find(KORBI_PTY_SHIM) == std::string_view::npos) {
    ::setenv("LD_PRELOAD", KORBI_PTY_SHIM, 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return 1;
  }
  ::setenv("LIBSERIALPORT_PATH", KORBI_REAL_LIBSERIALPORT, 1);
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  fixture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
