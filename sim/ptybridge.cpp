// korbi-sim-pty: serves the simulated instrument on a pseudo-terminal, so that a real serial
// library can talk to it. Prints the terminal's path on one line, then answers commands until it
// is killed or its standard input (a pipe or a terminal) closes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>

#include "sim/instrument.h"

namespace {

using korbi::sim::Clock;
using korbi::sim::Instrument;

[[noreturn]] void die(const std::string& what) {
  std::cerr << "korbi-sim-pty: " << what << ": " << std::strerror(errno) << '\n';
  std::exit(1);
}

// Standard input is a lifeline only when something can close it: a pipe or a terminal.
bool stdinIsLifeline() {
  struct stat info {};
  return isatty(STDIN_FILENO) || (fstat(STDIN_FILENO, &info) == 0 && S_ISFIFO(info.st_mode));
}

int millisecondsUntil(std::optional<Clock::time_point> at) {
  if (!at) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::cerr << "usage: " << argv[0] << "\n(faults and survey from KORBI_SIM_* variables, "
              << "see sim/README.md)\n";
    return 2;
  }
  Instrument instrument;
  try {
    instrument.configureFromEnvironment();
  } catch (const std::exception& error) {
    std::cerr << "korbi-sim-pty: " << error.what() << '\n';
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) die("cannot create a pty");
  const char* slavePath = ptsname(master);
  if (slavePath == nullptr) die("ptsname");
  // Holding the terminal open keeps the master usable while the host has its port closed, as a
  // plugged-in device stays there between two commands.
  const int slave = open(slavePath, O_RDWR | O_NOCTTY);
  if (slave < 0) die(std::string("cannot open ") + slavePath);
  // Echo would hand the host's own command back as if the instrument had said it; every other
  // line setting stays as a fresh terminal has it, for the host's serial library to set.
  termios settings{};
  if (tcgetattr(slave, &settings) != 0) die("tcgetattr");
  settings.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL);
  if (tcsetattr(slave, TCSANOW, &settings) != 0) die("tcsetattr");
  if (fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) die("fcntl");

  std::cout << slavePath << std::endl;

  const bool watchStdin = stdinIsLifeline();
  const auto disconnectAfter = instrument.faults().disconnectAfter;
  std::deque<std::uint8_t> outgoing;
  std::size_t sent = 0;
  while (true) {
    if (const std::size_t waiting = instrument.bytesWaiting(); waiting > 0) {
      const auto bytes = instrument.take(waiting);
      outgoing.insert(outgoing.end(), bytes.begin(), bytes.end());
    }
    if (disconnectAfter && sent >= *disconnectAfter) {
      std::cerr << "korbi-sim-pty: line dropped after " << sent << " bytes\n";
      close(master);
      close(slave);
      return 0;
    }

    pollfd fds[2] = {{master, static_cast<short>(POLLIN | (outgoing.empty() ? 0 : POLLOUT)), 0},
                     {STDIN_FILENO, POLLIN, 0}};
    const int ready = poll(fds, watchStdin ? 2 : 1, millisecondsUntil(instrument.nextArrival()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      die("poll");
    }
    if (fds[0].revents & POLLIN) {
      std::uint8_t buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) instrument.receive({buffer, static_cast<std::size_t>(n)});
    }
    if ((fds[0].revents & POLLOUT) && !outgoing.empty()) {
      // No more than the terminal can take at once, so a large answer is not copied whole at
      // every write.
      std::size_t count = std::min<std::size_t>(outgoing.size(), 65536);
      if (disconnectAfter) count = std::min(count, *disconnectAfter - sent);
      const std::vector<std::uint8_t> chunk(outgoing.begin(), outgoing.begin() + count);
      const ssize_t n = write(master, chunk.data(), chunk.size());
      if (n > 0) {
        outgoing.erase(outgoing.begin(), outgoing.begin() + n);
        sent += static_cast<std::size_t>(n);
      }
    }
    if (watchStdin && (fds[1].revents & (POLLIN | POLLHUP))) {
      char discard[256];
      if (read(STDIN_FILENO, discard, sizeof discard) <= 0) return 0;
    }
  }
}
