#include "port/serialport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libserialport.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/standin.h"

namespace korbi {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr const char* kStandIn = KORBI_SIM_SERIALPORT;
constexpr const char* kRealLibrary = "/usr/lib/x86_64-linux-gnu/libserialport.so.0";
constexpr const char* kPartialLibraries = KORBI_PARTIAL_SERIAL_DIR;
// These seven bytes close an answer. "KORBI-SIM\r\n" is 11 bytes, so the whole answer to getname
// is the 18 bytes that several tests below count on.
constexpr std::string_view kMarker = "KO2Over";

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A folder that is removed with everything in it when the test ends.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the six X in place with a unique ending, so it needs a writable string of
    // our own and not a literal.
    std::string pattern = (fs::temp_directory_path() / "korbi-port-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  // Symbolic links inside are removed as links and not followed, so the library files that a test
  // links to from here stay untouched.
  ~TempDir() { fs::remove_all(path); }
};

// Runs `call`, which must throw a PortError with `code` and, when one is given, `message`.
void expectPortError(const std::function<void()>& call, int code,
                     const std::optional<std::string>& message = std::nullopt) {
  // Another type of exception is not caught here and goes on to the test framework, which reports
  // it as a failure of the test.
  try {
    call();
    ADD_FAILURE() << "no PortError";
  } catch (const PortError& error) {
    EXPECT_EQ(error.errorCode(), code);
    if (message) {
      EXPECT_EQ(error.message(), *message);
    }
  }
}

void writeFile(const fs::path& path, const Bytes& bytes) {
  // The stream is a temporary that is closed at the end of this statement, so the bytes are in the
  // file before a caller hands its path to another process.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Sends one command line and collects the answer as the program does: polls every 20 ms and
// stops once the marker has come or after 2 s without a byte. The marker stays in the result.
Bytes exchange(PortHandle& port, std::string_view line) {
  const Bytes command = bytesOf(std::string(line) + "\n");
  EXPECT_EQ(port.write(command, 1000), static_cast<std::int64_t>(command.size())) << line;
  Bytes answer;
  // 100 empty polls of 20 ms make the 2 s. The count starts again after each chunk, so a long
  // answer may take longer than that as long as it keeps coming.
  for (int emptyPolls = 0; emptyPolls < 100;) {
    const std::int64_t waiting = port.bytesWaiting();
    if (waiting <= 0) {
      std::this_thread::sleep_for(20ms);
      ++emptyPolls;
      continue;
    }
    const Bytes chunk = port.read(static_cast<std::size_t>(waiting));
    answer.insert(answer.end(), chunk.begin(), chunk.end());
    // The end of the whole answer is compared, not of the last chunk, so a marker split over two
    // reads is still found. The size check comes first because the subtraction would otherwise
    // step before the beginning of a short answer.
    if (answer.size() >= kMarker.size() &&
        std::equal(kMarker.begin(), kMarker.end(), answer.end() - kMarker.size())) {
      break;
    }
    emptyPolls = 0;
  }
  return answer;
}

// ---------------------------------------------------------------------------------------------
// Processes: the library loads once per process, so every loading case runs in a child.

struct ProcessResult {
  int exitCode = -1;
  std::string output;
};

using EnvChanges = std::map<std::string, std::optional<std::string>>;

// An entry without a value removes the variable, which differs from setting it to an empty text.
// Variables that are not named keep what the process inherited.
void applyEnvironment(const EnvChanges& changes) {
  for (const auto& [name, value] : changes) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

// Starts `argv` with the environment changed as given; its standard output (and error, when
// `stderrToo`) goes to `outFd`, its standard input comes from `inFd` (-1: /dev/null).
pid_t spawn(const std::vector<std::string>& argv, const EnvChanges& env, int inFd, int outFd,
            bool stderrToo) {
  const pid_t pid = fork();
  // The parent leaves here with the child's process number, or with -1 when fork failed.
  // Everything below runs in the child alone.
  if (pid != 0) return pid;
  applyEnvironment(env);
  const int in = inFd >= 0 ? inFd : open("/dev/null", O_RDONLY);
  // The copies made by dup2 do not carry the close-on-exec flag, so pipe ends opened with
  // O_CLOEXEC reach the new program only as its standard streams.
  dup2(in, STDIN_FILENO);
  dup2(outFd, STDOUT_FILENO);
  if (stderrToo) dup2(outFd, STDERR_FILENO);
  std::vector<char*> args;
  // execv takes pointers to non-const characters but leaves the texts alone. They point into argv,
  // which stays alive until the new program replaces this one.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
  // the parent, which would otherwise run or print a second time; 127 then shows up as an exit
  // code that fails the test.
  _exit(127);
}

// Runs one of the DISABLED_ child tests of this program in a new process and returns what it
// printed. The child learns that it is one from KORBI_PORT_TEST_CHILD.
ProcessResult runChild(const std::string& test, EnvChanges env) {
  // The map is taken by value so that this mark is added to a copy and not to the caller's test
  // case.
  env["KORBI_PORT_TEST_CHILD"] = "1";
  int pipeFds[2];
  // Close-on-exec keeps a program started meanwhile from holding the write end, which would delay
  // the end of file that the loop below waits for.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const pid_t pid = spawn({self, "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"}, env,
                          -1, pipeFds[1], true);
  // The parent has to give up its own write end, or read would never report the end of the child's
  // output.
  close(pipeFds[1]);
  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  char buffer[4096];
  while (true) {
    // Waiting at most one second at a time lets the deadline be checked even when the child prints
    // nothing.
    pollfd fd{pipeFds[0], POLLIN, 0};
    if (poll(&fd, 1, 1000) > 0) {
      const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
      // Zero means that the last write end is closed, normally because the child has ended; an
      // error stops the reading as well.
      if (n <= 0) break;
      result.output.append(buffer, static_cast<std::size_t>(n));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      result.output += "\n(killed after 60 s)";
      break;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  // The child is waited for on each way out of the loop, also after SIGKILL, so that no dead
  // process is left over. One that a signal ended has no exit code and reports -1, which makes a
  // timed-out child fail the callers' check for 0.
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Keeps the child tests from doing their work when somebody runs the disabled tests by hand
// without the settings they read.
bool isChild() { return std::getenv("KORBI_PORT_TEST_CHILD") != nullptr; }

// ---------------------------------------------------------------------------------------------
// Loading the library

TEST(SerialLibraryLoading, CandidateNamesFollowTheValueOfLibserialportPath) {
  // A real file and a real folder are needed because the same kind of text is treated differently
  // when it exists: an existing file is taken as it stands, even as any-name.bin, and a folder
  // gives both library names inside it. A path that does not exist keeps its folder, and only its
  // last part gets the lib prefix and the .so ending.
  TempDir dir;
  const fs::path file = dir.path / "any-name.bin";
  writeFile(file, {1});
  const std::string folder = dir.path.string();
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"", {"libserialport.so", "libserialport.so.0"}},
      {file.string(), {file.string()}},
      {folder, {folder + "/libserialport.so", folder + "/libserialport.so.0"}},
      {"serialport", {"libserialport.so"}},
      {"korbi-sim-serialport", {"libkorbi-sim-serialport.so"}},
      {"libfoo", {"libfoo.so"}},
      {"foo.so", {"libfoo.so"}},
      {"libserialport.so.0", {"libserialport.so.0"}},
      {"/no/such/folder/serialport", {"/no/such/folder/libserialport.so"}},
  };
  // The order of the names counts too, since the vectors are compared element by element.
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(candidateLibraryNames(value), expected) << "LIBSERIALPORT_PATH=" << value;
  }
}

// Child: loads the library as configured and reports which one it got. A refused library must
// give the same error again and be gone from the process.
TEST(DISABLED_LoadingChild, Report) {
  // An expected load error is printed, not failed, so the exit code is 0 for a refused library as
  // well. The parent tells the outcomes apart by the words at the start of the lines.
  if (!isChild()) GTEST_SKIP();
  try {
    ensureSerialLibraryLoaded();
  } catch (const SerialLibraryError& error) {
    std::printf("ERROR %s\n", error.what());
    try {
      // The second attempt goes through a different entry point, to see that the first refusal is
      // remembered and not replaced by some other error.
      listPortNames();
    } catch (const SerialLibraryError& again) {
      if (std::string(again.what()) == error.what()) std::printf("AGAIN the same error\n");
    }
    const char* value = std::getenv("LIBSERIALPORT_PATH");
    // With RTLD_NOLOAD dlopen loads nothing and returns null unless the library is already in the
    // process, so null here means that the refused one was unloaded.
    if (value != nullptr && dlopen(value, RTLD_LAZY | RTLD_NOLOAD) == nullptr) {
      std::printf("NOT RESIDENT\n");
    }
    return;
  }
  const SerialLibraryInfo info = serialLibraryInfo();
  std::printf("INFO %s %s\n", info.path.c_str(), info.version.c_str());
  // The same question without loading identifies the library in use, independently of the path
  // that the port layer reports about itself.
  if (dlopen(kStandIn, RTLD_LAZY | RTLD_NOLOAD) != nullptr) std::printf("STAND-IN\n");
  if (dlopen("libserialport.so.0", RTLD_LAZY | RTLD_NOLOAD) != nullptr) std::printf("SYSTEM\n");
  try {
    for (const std::string& name : listPortNames()) std::printf("PORT %s\n", name.c_str());
  } catch (const SerialLibraryError& error) {
    std::printf("SYMBOL %s\n", error.what());
  }
}

// Builds one folder for each way of naming a library and runs the reporting child once for each
// case. Only the child's environment is changed, so the choice of library in this process is not
// affected.
TEST(SerialLibraryLoading, EachValueOfLibserialportPathLoadsTheLibraryItNames) {
  TempDir dir;
  const fs::path standIn(kStandIn);
  const fs::path defaultName = dir.path / "default";
  fs::create_directory(defaultName);
  fs::create_symlink(standIn, defaultName / "libserialport.so");
  const fs::path runtimeOnly = dir.path / "runtime-only";
  fs::create_directory(runtimeOnly);
  fs::create_symlink(standIn, runtimeOnly / "libserialport.so.0");
  const fs::path empty = dir.path / "empty";
  fs::create_directory(empty);
  const fs::path notALibrary = dir.path / "notes.txt";
  // The reported path has its links resolved, so the folder case expects the real file and not the
  // link inside the temporary folder.
  const std::string standInFile = fs::canonical(standIn).string();
  const std::string partial = std::string(kPartialLibraries) + "/libkorbi-partial-serial-";
  writeFile(notALibrary, bytesOf("not a library"));

  struct Case {
    const char* what;
    EnvChanges env;
    // Pieces of text looked for anywhere in the output, in no particular order. Those ending in a
    // line feed also fix where the line ends, for example that no further missing function is
    // listed.
    std::vector<std::string> expectedLines;
  };
  const std::vector<Case> cases{
      {"a file",
       {{"LIBSERIALPORT_PATH", kStandIn}},
       {"STAND-IN", "PORT /dev/ttyKORBI0", "INFO " + standInFile + " korbi-sim\n"}},
      {"a folder",
       {{"LIBSERIALPORT_PATH", defaultName.string()}},
       {"STAND-IN", "INFO " + standInFile + " korbi-sim\n"}},
      {"a folder with only the runtime name",
       {{"LIBSERIALPORT_PATH", runtimeOnly.string()}},
       {"STAND-IN"}},
      {"a name without prefix and extension",
       {{"LIBSERIALPORT_PATH", "korbi-sim-serialport"},
        {"LD_LIBRARY_PATH", standIn.parent_path().string()}},
       {"STAND-IN"}},
      {"unset", {{"LIBSERIALPORT_PATH", std::nullopt}}, {"SYSTEM"}},
      {"a folder without the library",
       {{"LIBSERIALPORT_PATH", empty.string()}},
       {"ERROR cannot load the serial library (LIBSERIALPORT_PATH=\"" + empty.string() +
            "\"); tried " + empty.string() + "/libserialport.so, " + empty.string() +
            "/libserialport.so.0: ",
        "cannot open shared object file"}},
      {"a file that is no library",
       {{"LIBSERIALPORT_PATH", notALibrary.string()}},
       {"ERROR cannot load the serial library", notALibrary.string() + ": "}},
      {"an unknown name",
       {{"LIBSERIALPORT_PATH", "nosuchserial"}},
       {"tried libnosuchserial.so: libnosuchserial.so: cannot open shared object file"}},
      {"a library without the functions",
       {{"LIBSERIALPORT_PATH", "/lib/x86_64-linux-gnu/libm.so.6"}},
       {"ERROR the serial library ",
        "libm.so.6 lacks the functions sp_list_ports, "
        "sp_get_port_name, sp_free_port_list, ",
        "sp_last_error_message, sp_free_error_message\n", "AGAIN the same error"}},
      {"a library lacking one function",
       {{"LIBSERIALPORT_PATH", partial + "no-read.so"}},
       {"ERROR the serial library " + partial +
            "no-read.so lacks the function "
            "sp_nonblocking_read\n",
        "AGAIN the same error", "NOT RESIDENT"}},
      {"a library lacking several functions",
       {{"LIBSERIALPORT_PATH", partial + "no-io.so"}},
       {"ERROR the serial library " + partial +
            "no-io.so lacks the functions "
            "sp_input_waiting, sp_nonblocking_read, sp_last_error_code\n",
        "AGAIN the same error", "NOT RESIDENT"}},
      {"a library lacking the wait",
       {{"LIBSERIALPORT_PATH", partial + "no-wait.so"}},
       {"ERROR the serial library " + partial + "no-wait.so lacks the function sp_wait\n",
        "AGAIN the same error", "NOT RESIDENT"}},
      {"a library without version functions",
       {{"LIBSERIALPORT_PATH", partial + "no-version.so"}},
       {"INFO " + partial + "no-version.so unknown\n"}},
  };
  for (const Case& c : cases) {
    const ProcessResult result = runChild("DISABLED_LoadingChild.Report", c.env);
    EXPECT_EQ(result.exitCode, 0) << c.what << "\n" << result.output;
    for (const std::string& line : c.expectedLines) {
      EXPECT_NE(result.output.find(line), std::string::npos)
          << c.what << ": expected \"" << line << "\" in\n"
          << result.output;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Texts from the library

TEST(DecodeLibraryText, Utf8WhenValidOtherwiseLatin1) {
  // A text that is not valid UTF-8 is read as Latin-1, where each byte is one character: E9
  // becomes C3 A9, and the cut sequence E2 82 becomes the two characters C3 A2 and C2 82. The rows
  // with an overlong form, a surrogate and a value above U+10FFFF have the bit pattern of UTF-8
  // and are refused for their value.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", ""},
      {"/dev/ttyACM0", "/dev/ttyACM0"},
      {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"Caf\xE9", "Caf\xC3\xA9"},                                // Latin-1 é
      {"\xC0\x80", "\xC3\x80\xC2\x80"},                          // overlong NUL is not UTF-8
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},              // a surrogate is not UTF-8
      {"\xE2\x82", "\xC3\xA2\xC2\x82"},                          // cut sequence
      {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},  // above U+10FFFF
      {"\xFF", "\xC3\xBF"},
  };
  for (const auto& [raw, decoded] : cases) EXPECT_EQ(decodeLibraryText(raw.c_str()), decoded);
  EXPECT_EQ(decodeLibraryText(nullptr), "");
}

// ---------------------------------------------------------------------------------------------
// The port layer against the stand-in library: calls, arguments, raise rule

class StandInPort : public ::testing::Test {
 protected:
  // The variable must be set before the first load, because that load decides the library for the
  // rest of the process. The tests then reach into that same loaded copy through its entry
  // function to set faults and read the calls.
  static void SetUpTestSuite() {
    setenv("LIBSERIALPORT_PATH", kStandIn, 1);
    unsetenv("KORBI_SIM_PORTS");
    ensureSerialLibraryLoaded();
    // RTLD_NOLOAD yields a handle only to a copy that is already loaded. Loading it here instead
    // would hide a port layer that had picked another library.
    void* handle = dlopen(kStandIn, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << "the port layer did not load the stand-in";
    auto* entry = reinterpret_cast<sim::StandIn* (*)()>(dlsym(handle, "korbisim_standin"));
    ASSERT_NE(entry, nullptr);
    standIn_ = entry();
  }
  void SetUp() override {
    // When the suite's setup failed the pointer is still null; a fatal failure here keeps the test
    // body from running and using it.
    ASSERT_NE(standIn_, nullptr);
    // Tests leave their faults and port lists behind, so the next one depends on this reset.
    standIn_->reset();
  }

  std::vector<std::string> callTexts() const {
    std::vector<std::string> texts;
    // A text is the function's name with its arguments, such as "sp_open /dev/ttyKORBI0 3". Tests
    // that care only about the order use callNames instead.
    for (const sim::Call& call : standIn_->calls()) texts.push_back(call.text());
    return texts;
  }

  static inline sim::StandIn* standIn_ = nullptr;
};

TEST_F(StandInPort, ListPortNamesKeepsTheLibraryOrderAndFreesTheList) {
  // The names are deliberately not in alphabetical order, so that sorting inside the layer would
  // show.
  standIn_->ports() = {{"/dev/ttyS0", std::nullopt, std::nullopt},
                       {"/dev/ttyACM1", "Nano RP2040 Connect", "B"},
                       {"/dev/ttyACM0", "Nano RP2040 Connect", "A"}};
  EXPECT_EQ(listPortNames(),
            (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyACM1", "/dev/ttyACM0"}));
  // The list is freed after the last name is fetched, and exactly once. The names therefore have
  // to be copied out before that.
  EXPECT_EQ(standIn_->callNames(),
            (std::vector<std::string>{"sp_list_ports", "sp_get_port_name", "sp_get_port_name",
                                      "sp_get_port_name", "sp_free_port_list"}));
  standIn_->ports().clear();
  EXPECT_TRUE(listPortNames().empty());
}

// A text the device does not give is std::nullopt, not an empty string. The others pass through
// the same decoding as library messages: the single byte E9 comes out as C3 A9, while bytes that
// are already UTF-8 stay as they are.
TEST_F(StandInPort, UsbTextsAreAbsentOrDecoded) {
  standIn_->ports() = {{"/dev/ttyACM0", "Nano RP2040 Connect", "KRB-0001"},
                       {"/dev/ttyACM1", "Caf\xE9", std::nullopt},
                       {"/dev/ttyS0", std::nullopt, "\xC3\xA9t\xC3\xA9"}};
  const PortHandle instrument("/dev/ttyACM0");
  EXPECT_EQ(instrument.usbProduct(), "Nano RP2040 Connect");
  EXPECT_EQ(instrument.usbSerial(), "KRB-0001");
  const PortHandle latin1("/dev/ttyACM1");
  EXPECT_EQ(latin1.usbProduct(), "Caf\xC3\xA9");
  EXPECT_EQ(latin1.usbSerial(), std::nullopt);
  const PortHandle serial("/dev/ttyS0");
  EXPECT_EQ(serial.usbProduct(), std::nullopt);
  EXPECT_EQ(serial.usbSerial(), "\xC3\xA9t\xC3\xA9");
}

TEST_F(StandInPort, OneCommandMakesTheLibraryCallsInOrderWithTheirArguments) {
  {
    // The inner block destroys the handle before the calls are read, which is what puts
    // sp_free_port into the record.
    PortHandle port("/dev/ttyKORBI0");
    ASSERT_TRUE(port.open());
    port.flush();
    EXPECT_EQ(exchange(port, "getname"), bytesOf("KORBI-SIM\r\nKO2Over"));
    const Bytes record{24, 5, 1, 13, 7};
    EXPECT_EQ(port.write(bytesOf("syncdatetime\n"), 1000), 13);
    EXPECT_EQ(port.write(record), 5);  // the default time-out: a non-blocking write
    EXPECT_TRUE(port.close());
    // The five raw bytes that follow syncdatetime are taken as one clock record; the check at the
    // end shows that they were not read as a command line.
    EXPECT_EQ(standIn_->instrument().clockRecords().size(), 1u);
  }
  const std::vector<std::string> calls = callTexts();
  // Fatal, because the iterators and indexes below need at least the seven opening calls and the
  // two of the first poll and read.
  ASSERT_GE(calls.size(), 9u);
  EXPECT_EQ(
      std::vector<std::string>(calls.begin(), calls.begin() + 7),
      (std::vector<std::string>{"sp_get_port_by_name /dev/ttyKORBI0", "sp_open /dev/ttyKORBI0 3",
                                "sp_set_xon_xoff /dev/ttyKORBI0 0", "sp_new_event_set",
                                "sp_add_port_events /dev/ttyKORBI0 1", "sp_flush /dev/ttyKORBI0 3",
                                "sp_blocking_write /dev/ttyKORBI0 8 1000"}));
  // The answer is there at once: one poll sees it, one read takes it.
  EXPECT_EQ(calls[7], "sp_input_waiting /dev/ttyKORBI0");
  EXPECT_EQ(calls[8], "sp_nonblocking_read /dev/ttyKORBI0 18");
  // The event set is freed before the port is closed, and the port itself last. 13 is the twelve
  // letters of syncdatetime and the line feed.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 5, calls.end()),
            (std::vector<std::string>{"sp_blocking_write /dev/ttyKORBI0 13 1000",
                                      "sp_nonblocking_write /dev/ttyKORBI0 5", "sp_free_event_set",
                                      "sp_close /dev/ttyKORBI0", "sp_free_port /dev/ttyKORBI0"}));
  EXPECT_EQ(standIn_->instrument().commandLines(),
            (std::vector<std::string>{"getname", "syncdatetime"}));
}

TEST_F(StandInPort, FailedOpenIsFalseKeepsTheReasonAndSetsNothingElse) {
  standIn_->instrument().faults().failOpen = true;
  PortHandle port("/dev/ttyKORBI0");
  // Clearing after construction drops the port lookup from the record, so the expected list starts
  // with the failed sp_open. No flow control call and no event set follow it.
  standIn_->clearCalls();
  EXPECT_FALSE(port.open());
  ASSERT_TRUE(port.openError().has_value());
  EXPECT_EQ(port.openError()->errorCode(), EACCES);
  port.flush();  // the library's refusal on a closed port is ignored
  EXPECT_EQ(callTexts(),
            (std::vector<std::string>{"sp_open /dev/ttyKORBI0 3", "sp_last_error_message",
                                      "sp_free_error_message", "sp_last_error_code",
                                      "sp_flush /dev/ttyKORBI0 3"}));
}

// Three of the eight bytes go out and nothing is thrown or sent again, so a caller has to compare
// the returned count with the length it asked for.
TEST_F(StandInPort, ShortWriteReturnsTheCountWritten) {
  standIn_->instrument().faults().shortWrite = 3;
  PortHandle port("/dev/ttyKORBI0");
  ASSERT_TRUE(port.open());
  EXPECT_EQ(port.write(bytesOf("getdata\n"), 1000), 3);
  EXPECT_EQ(standIn_->instrument().transcript(), bytesOf("get"));
}

// A failed call throws when the library gives a system code. With code 0 and no message the
// failure goes back as a value: writes return the negative result, while a list or a read can only
// come back empty. Counting waiting bytes, waiting and finding a port have stricter rules, tested
// further down.
TEST_F(StandInPort, RaiseRuleThrowsWithTheSystemsCodeAndOtherwiseHandsBackTheResult) {
  struct Operation {
    const char* function;  // the library call that fails
    std::function<std::int64_t(PortHandle&)> run;
  };
  // The lambdas bring four different calls to one signature; the list and the read are reduced to
  // their size.
  const std::vector<Operation> operations{
      {"sp_list_ports", [](PortHandle&) { return std::int64_t(listPortNames().size()); }},
      {"sp_blocking_write", [](PortHandle& p) { return p.write(bytesOf("getname\n"), 1000); }},
      {"sp_nonblocking_write", [](PortHandle& p) { return p.write(bytesOf("12345")); }},
      {"sp_nonblocking_read", [](PortHandle& p) { return std::int64_t(p.read(16).size()); }},
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.function);
    PortHandle port("/dev/ttyKORBI0");
    ASSERT_TRUE(port.open());

    // The failure applies to the next call of that function only, so each half of the loop body
    // sets its own. The message is in Latin-1 to show that it is decoded on its way into the
    // exception.
    standIn_->failNext(operation.function, SP_ERR_FAIL, 19, "P\xE9riph\xE9rique absent");
    standIn_->clearCalls();
    expectPortError([&] { operation.run(port); }, 19, "P\xC3\xA9riph\xC3\xA9rique absent");
    const auto names = standIn_->callNames();
    // The message is copied and freed before the code is asked for, and nothing is called after
    // that.
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"sp_last_error_message", "sp_free_error_message",
                                        "sp_last_error_code"}));

    // A failure the system does not explain: the negative value is the result.
    standIn_->failNext(operation.function, SP_ERR_FAIL, 0, "");
    const std::int64_t result = operation.run(port);
    if (std::string_view(operation.function).find("write") != std::string_view::npos) {
      EXPECT_EQ(result, SP_ERR_FAIL);
    } else {
      EXPECT_EQ(result, 0);  // an empty list, no bytes
    }
  }
}

// The count of waiting bytes still says 18, but the read delivers only the five bytes before the
// break. After that both calls raise, so a caller cannot take the lost device for an answer that
// is slow to come.
TEST_F(StandInPort, DeviceThatVanishesMidAnswerFailsItsCallsAndTheNextOpen) {
  standIn_->instrument().faults().disconnectAfter = 5;
  PortHandle port("/dev/ttyKORBI0");
  ASSERT_TRUE(port.open());
  EXPECT_EQ(port.write(bytesOf("getname\n"), 1000), 8);
  EXPECT_EQ(port.bytesWaiting(), 18);
  EXPECT_EQ(port.read(18), bytesOf("KORBI"));
  // A vanished device is not silence.
  expectPortError([&] { port.bytesWaiting(); }, EIO, "Input/output error");
  expectPortError([&] { port.read(13); }, EIO);
  port.close();
  EXPECT_FALSE(port.open());
}

// Polling code such as exchange treats a result of zero or less as "nothing yet", so a negative
// count handed back would look like silence. Without a system code EIO is used, and without a
// library message a text naming the port.
TEST_F(StandInPort, FailedCountOfWaitingBytesRaisesEvenWithoutASystemCode) {
  struct Case {
    int errorCode;
    std::string libraryMessage;
    int expectedCode;
    std::string expectedMessage;
  };
  const std::vector<Case> cases{
      {19, "No such device", 19, "No such device"},
      {0, "Gone", EIO, "Gone"},
      {0, "", EIO, "cannot tell how many bytes wait on /dev/ttyKORBI0"},
  };
  PortHandle port("/dev/ttyKORBI0");
  ASSERT_TRUE(port.open());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedMessage);
    standIn_->failNext("sp_input_waiting", SP_ERR_FAIL, c.errorCode, c.libraryMessage);
    expectPortError([&] { port.bytesWaiting(); }, c.expectedCode, c.expectedMessage);
  }
  // The same handle works again once the three planned failures are used up.
  EXPECT_EQ(port.bytesWaiting(), 0);
}

TEST_F(StandInPort, WaitEndsWhenBytesArriveOrTheTimeOutPasses) {
  // The delay leaves a moment in which the command is sent but nothing has arrived, so that the
  // wait below really has to wait.
  standIn_->instrument().faults().answerDelay = 50ms;
  PortHandle port("/dev/ttyKORBI0");
  ASSERT_TRUE(port.open());
  EXPECT_FALSE(port.waitReadable(0));
  ASSERT_EQ(port.write(bytesOf("getname\n"), 1000), 8);
  EXPECT_EQ(port.bytesWaiting(), 0);

  standIn_->clearCalls();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(port.waitReadable(1000));
  // Ending before the full time-out shows that the arriving bytes woke the wait, not the clock.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  EXPECT_EQ(port.read(64), bytesOf("KORBI-SIM\r\nKO2Over"));

  // Silence: the whole time-out passes, and no wait makes a new event set.
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(port.waitReadable(30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  // Each sp_wait is followed by a count, because sp_wait does not say whether bytes or the
  // time-out ended it. The missing sp_new_event_set shows that the set made by open is used again.
  EXPECT_EQ(standIn_->callNames(),
            (std::vector<std::string>{"sp_wait", "sp_input_waiting", "sp_nonblocking_read",
                                      "sp_wait", "sp_input_waiting"}));
  EXPECT_EQ(callTexts().front(), "sp_wait /dev/ttyKORBI0 1000");
}

TEST_F(StandInPort, SilentInstrumentLetsTheWaitTimeOut) {
  standIn_->instrument().faults().silent = true;
  PortHandle port("/dev/ttyKORBI0");
  ASSERT_TRUE(port.open());
  ASSERT_EQ(port.write(bytesOf("getname\n"), 1000), 8);
  EXPECT_FALSE(port.waitReadable(40));
}

// A wait that cannot be carried out must not look like one that timed out, so it raises before
// open, after close and when the library gives no system code.
TEST_F(StandInPort, FailedWaitOrWaitOnAClosedPortRaises) {
  PortHandle port("/dev/ttyKORBI0");
  expectPortError([&] { port.waitReadable(20); }, EBADF);  // before open
  ASSERT_TRUE(port.open());
  standIn_->failNext("sp_wait", SP_ERR_FAIL, EINTR, "Interrupted system call");
  expectPortError([&] { port.waitReadable(20); }, EINTR, "Interrupted system call");
  standIn_->failNext("sp_wait", SP_ERR_FAIL, 0, "");
  expectPortError([&] { port.waitReadable(20); }, EIO, "cannot wait for bytes on /dev/ttyKORBI0");
  EXPECT_TRUE(port.close());
  EXPECT_THROW(port.waitReadable(20), PortError);
}

// By the time the event set is made the port is already open, so open has to undo that step before
// it returns false. Otherwise the device would stay occupied by a handle that counts as closed.
TEST_F(StandInPort, OpenFailsAndClosesAgainWhenTheEventSetCannotBeMade) {
  for (const char* function : {"sp_new_event_set", "sp_add_port_events"}) {
    SCOPED_TRACE(function);
    PortHandle port("/dev/ttyKORBI0");
    standIn_->failNext(function, SP_ERR_MEM, 0, "");
    standIn_->clearCalls();
    EXPECT_FALSE(port.open());
    // If sp_new_event_set itself fails there is no set to free, hence 0; if adding the port's
    // events fails the new set is freed once.
    const auto names = standIn_->callNames();
    EXPECT_EQ(names.back(), "sp_close");
    // The set made before a failed addition is freed again; none is left over.
    EXPECT_EQ(std::count(names.begin(), names.end(), "sp_free_event_set"),
              function == std::string("sp_add_port_events") ? 1 : 0);
    // The same handle opens on the second try, so the failed one left nothing behind that blocks
    // it.
    EXPECT_TRUE(port.open());
  }
}

// The constructor throws for each of these, even when the library reports success but hands over
// no port. A PortHandle that exists therefore has a port behind it. ENODEV stands in where there
// is no system code.
TEST_F(StandInPort, PortThatIsNotFoundRaisesEvenWithoutASystemCode) {
  struct Case {
    const char* what;
    std::optional<int> forcedResult;  // none: the stand-in looks the name up
    int errorCode;
    std::string libraryMessage;
    int expectedCode;
    std::string expectedMessage;
  };
  const std::vector<Case> cases{
      {"unknown name", std::nullopt, 0, "", ENOENT, "No such file or directory"},
      {"failure with a code", SP_ERR_FAIL, EACCES, "Permission denied", EACCES,
       "Permission denied"},
      {"failure without a code", SP_ERR_ARG, 0, "", ENODEV, "cannot find the port /dev/ttyKORBI0"},
      {"failure with only a message", SP_ERR_FAIL, 0, "Bad name", ENODEV, "Bad name"},
      {"success without a port", SP_OK, 0, "", ENODEV, "cannot find the port /dev/ttyKORBI0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.forcedResult ? "/dev/ttyKORBI0" : "/dev/ttyNONE";
    if (c.forcedResult) {
      standIn_->failNext("sp_get_port_by_name", *c.forcedResult, c.errorCode, c.libraryMessage);
    }
    expectPortError([&] { const PortHandle port(name); }, c.expectedCode, c.expectedMessage);
  }
  // Nothing was handed back to free.
  for (const std::string& call : standIn_->callNames()) EXPECT_NE(call, "sp_free_port");
}

TEST_F(StandInPort, LibraryStaysLoadedWhateverTheVariableSaysLater) {
  setenv("LIBSERIALPORT_PATH", "/nonexistent", 1);
  EXPECT_EQ(listPortNames(), std::vector<std::string>{"/dev/ttyKORBI0"});
  // Put back because the variable belongs to the whole process, and later tests and children would
  // inherit the wrong path.
  setenv("LIBSERIALPORT_PATH", kStandIn, 1);
}

// ---------------------------------------------------------------------------------------------
// The real libserialport on a pseudo-terminal (korbi-sim-pty, with the test shim preloaded)

// A transfer that software flow control would eat: every byte value, then runs of XON and XOFF.
Bytes flowControlBytes() {
  Bytes bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value));
  // 200 XON and 400 XOFF, so with the first loop there are 201 and 401 in all. Together with the
  // closing line feed the transfer is 857 bytes long.
  for (int i = 0; i < 600; ++i) bytes.push_back(i % 3 == 0 ? 0x11 : 0x13);
  bytes.push_back('\n');
  return bytes;
}

// The bridge runs while this object lives; closing its standard input stops it.
class PtyBridge {
 public:
  // Returns only after the bridge has printed its first line, the path of the terminal, so the
  // terminal is there when a test uses it. If a pipe or the bridge fails the path stays empty,
  // which the fixture checks.
  explicit PtyBridge(const EnvChanges& env) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = spawn({KORBI_SIM_PTY}, env, in[0], out[1], false);
    close(in[0]);
    // Without this the loop below would wait forever for a bridge that ended before printing a
    // line.
    close(out[1]);
    stdin_ = in[1];
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
    close(out[0]);
  }
  ~PtyBridge() {
    // Has to come before waitpid, since the bridge runs until its input ends. O_CLOEXEC on the
    // pipe matters here too: a child holding a copy of this end would keep the bridge alive.
    close(stdin_);
    int status = 0;
    // The check keeps -1 out of waitpid, where it would mean any child of this process.
    if (pid_ > 0) waitpid(pid_, &status, 0);
  }
  const std::string& path() const { return path_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string path_;
};

// Child: the port layer over the real library, on the terminal named in KORBI_PTY_PATH.
TEST(DISABLED_PtyChild, PortLayer) {
  if (!isChild()) GTEST_SKIP();
  PortHandle port(std::getenv("KORBI_PTY_PATH"));
  ASSERT_TRUE(port.open());
  port.flush();
  EXPECT_EQ(exchange(port, "getname"), bytesOf("KORBI-SIM\r\nKO2Over"));
  // The answer to readfile is the content of the bridge's file followed by the marker, 857 + 7 =
  // 864 bytes. One byte swallowed by the terminal is enough to fail the comparison.
  Bytes expected = flowControlBytes();
  expected.insert(expected.end(), kMarker.begin(), kMarker.end());
  EXPECT_EQ(exchange(port, "readfile"), expected);
  EXPECT_TRUE(port.close());
}

// Child: the wait over the real library wakes for an answer and runs out on silence.
TEST(DISABLED_PtyChild, Wait) {
  if (!isChild()) GTEST_SKIP();
  PortHandle port(std::getenv("KORBI_PTY_PATH"));
  ASSERT_TRUE(port.open());
  port.flush();
  EXPECT_FALSE(port.waitReadable(30));
  ASSERT_EQ(port.write(bytesOf("getname\n"), 1000), 8);
  const auto start = std::chrono::steady_clock::now();
  Bytes answer;
  // A real terminal may deliver the 18 bytes in pieces, so waiting and reading repeat until all
  // are there or one wait runs out.
  while (answer.size() < 18 && port.waitReadable(2000)) {
    const Bytes chunk = port.read(64);
    answer.insert(answer.end(), chunk.begin(), chunk.end());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
  EXPECT_EQ(answer, bytesOf("KORBI-SIM\r\nKO2Over"));
  EXPECT_FALSE(port.waitReadable(30));
  EXPECT_TRUE(port.close());
}

// Child: the same exchange through the real library alone, without switching off software flow
// control after sp_open. Prints how many XON and XOFF bytes arrived.
TEST(DISABLED_PtyChild, LibraryWithoutFlowControlOff) {
  if (!isChild()) GTEST_SKIP();
  // Loaded directly and called through its own symbols, because PortHandle would switch flow
  // control off when it opens the port.
  void* library = dlopen(kRealLibrary, RTLD_NOW);
  ASSERT_NE(library, nullptr);
  const auto symbol = [&](const char* name) { return dlsym(library, name); };
  // Results as int: byte counts lie outside the range of the library's result enumeration.
  auto getPort = reinterpret_cast<int (*)(const char*, sp_port**)>(symbol("sp_get_port_by_name"));
  auto openPort = reinterpret_cast<int (*)(sp_port*, sp_mode)>(symbol("sp_open"));
  auto writePort = reinterpret_cast<int (*)(sp_port*, const void*, size_t, unsigned)>(
      symbol("sp_blocking_write"));
  auto waiting = reinterpret_cast<int (*)(sp_port*)>(symbol("sp_input_waiting"));
  auto readPort = reinterpret_cast<int (*)(sp_port*, void*, size_t)>(symbol("sp_nonblocking_read"));
  sp_port* port = nullptr;
  ASSERT_EQ(getPort(std::getenv("KORBI_PTY_PATH"), &port), SP_OK);
  ASSERT_EQ(openPort(port, SP_MODE_READ_WRITE), SP_OK);
  ASSERT_EQ(writePort(port, "readfile\n", 9, 1000), 9);
  Bytes answer;
  // Stops after 25 empty polls in a row, about half a second of silence. The marker is not looked
  // for, as the aim is to count whatever arrives.
  for (int emptyPolls = 0; emptyPolls < 25;) {
    std::uint8_t buffer[4096];
    const int n = waiting(port) > 0 ? readPort(port, buffer, sizeof buffer) : 0;
    if (n <= 0) {
      std::this_thread::sleep_for(20ms);
      ++emptyPolls;
    } else {
      answer.insert(answer.end(), buffer, buffer + n);
      emptyPolls = 0;
    }
  }
  std::printf("RECEIVED %zu XON %zu XOFF %zu\n", answer.size(),
              static_cast<std::size_t>(std::count(answer.begin(), answer.end(), 0x11)),
              static_cast<std::size_t>(std::count(answer.begin(), answer.end(), 0x13)));
}

class RealLibraryOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body, so machines without the library pass over these
    // tests.
    if (!fs::exists(kRealLibrary)) GTEST_SKIP() << "libserialport0 is not installed";
    // Written before the bridge starts, as the bridge gets its path at the start and serves it as
    // the answer to readfile.
    writeFile(dir_.path / "file.bin", flowControlBytes());
    bridge_.emplace(EnvChanges{{"KORBI_SIM_READFILE", (dir_.path / "file.bin").string()}});
    // Looking for the prefix at position 0 only is a "starts with" test; it also catches the empty
    // path of a bridge that did not start.
    ASSERT_EQ(bridge_->path().rfind("/dev/pts/", 0), 0u) << bridge_->path();
  }
  ProcessResult runOnPty(const std::string& test) {
    // In a sanitizer build the preloaded shim comes before the sanitizer's runtime; that is
    // harmless, as the shim hands every call it does not answer to the next library.
    return runChild(test, {{"LIBSERIALPORT_PATH", kRealLibrary},
                           {"LD_PRELOAD", KORBI_PTY_SHIM},
                           {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                           {"KORBI_PTY_PATH", bridge_->path()}});
  }

  // Members are destroyed in reverse order, so the bridge stops before the folder with its file is
  // removed. The bridge is optional because it can be started only after SetUp has written that
  // file.
  TempDir dir_;
  std::optional<PtyBridge> bridge_;
};

TEST_F(RealLibraryOnPty, PortLayerExchangesCommandsAndKeepsFlowControlBytes) {
  const ProcessResult result = runOnPty("DISABLED_PtyChild.PortLayer");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // The exit code alone is not enough, since a run in which the child test was skipped also ends
  // with 0. The line with one passed test shows that it ran.
  EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

TEST_F(RealLibraryOnPty, WaitWakesForTheAnswerAndTimesOutOnSilence) {
  const ProcessResult result = runOnPty("DISABLED_PtyChild.Wait");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

// Shows why the port layer switches software flow control off: a fresh terminal has it on, and
// libserialport's sp_open leaves it so.
TEST_F(RealLibraryOnPty, WithoutFlowControlOffTheLibraryLosesXonAndXoff) {
  const ProcessResult result = runOnPty("DISABLED_PtyChild.LibraryWithoutFlowControlOff");
  const Bytes sent = flowControlBytes();
  // 254 of the first 256 bytes and the closing line feed are neither XON nor XOFF. With the seven
  // bytes of the marker the child should report 262 received and none of the 201 XON and 401 XOFF.
  const std::size_t others = static_cast<std::size_t>(std::count_if(
      sent.begin(), sent.end(), [](std::uint8_t b) { return b != 0x11 && b != 0x13; }));
  const std::string expected =
      "RECEIVED " + std::to_string(others + kMarker.size()) + " XON 0 XOFF 0";
  EXPECT_NE(result.output.find(expected), std::string::npos) << result.output;
}

}  // namespace
}  // namespace korbi
