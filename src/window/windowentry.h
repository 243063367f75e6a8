#pragma once

// The window library's one entry point. The program loads the library from its private library
// folder when the window is asked for, then looks the entry up by name.
namespace korbi {

inline constexpr const char* kWindowLibrary = "libkorbi-window.so";
inline constexpr const char* kWindowEntry = "korbi_run_window";

// runWindow(argc, argv): the window until it is closed, and the exit status.
using WindowEntry = int (*)(int argc, char** argv);

}  // namespace korbi

extern "C" __attribute__((visibility("default"))) int korbi_run_window(int argc, char** argv);
