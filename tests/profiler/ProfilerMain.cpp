// The profilers read "ES_PROFILER_OUT" and "TEMP" once, when the library is loaded, so the
// folders must be in the environment before the test process starts: this main makes two fresh
// folders, runs the tests in a child process that has them, and removes them afterwards (with
// the scratch folders). Each
// process gets its own folders, so tests run in parallel never see each other's files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Files.h"
#include "ProfilerTest.h"

int main(int argc, char** argv) {
  if (std::getenv(EST::kOutFolderVariable)) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  }
  EST::ScratchFolder outFolder("es-profiler-out"), tempFolder("es-profiler-temp");
  const std::string out = outFolder.Path(), temp = tempFolder.Path();
  if (out.empty() || temp.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    setenv("ES_PROFILER_OUT", out.c_str(), 1);
    setenv("TEMP", temp.c_str(), 1);
    setenv(EST::kOutFolderVariable, out.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("waitpid");
      return 1;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::fprintf(stderr, "test process ended by signal %d\n", WTERMSIG(status));
  return 128 + WTERMSIG(status);
}
