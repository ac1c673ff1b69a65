// Benchmark of the whole engine start-up: wall time from engRun to the host's main function.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Time.h"
#include "startup/Engine.h"

using namespace DrovaneEngine;

namespace {

SQUAD NowNanoseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return SQUAD(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

SQUAD _sqMainReached = 0;
void RecordMainReached() { _sqMainReached = NowNanoseconds(); }

// A start-up happens once per process, so each measurement runs in a fresh child: it starts the
// engine in a temporary root (for the log) and sends back the nanoseconds until main was reached.
// With bWarmClock the child calibrates the tick clock first; otherwise the 20 ms calibration
// that the first start-up of a process pays is part of the figure. With bCoreOnly the child runs
// Core's application frame alone, the reference that the engine's start-up adds to.
SQUAD MeasureOneStartup(bool bWarmClock, bool bCoreOnly) {
  int aiPipe[2];
  if (pipe(aiPipe) != 0) {
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(aiPipe[0]);
    char achRoot[] = "/tmp/drvbenchXXXXXX";
    SQUAD sqElapsed = -1;
    if (mkdtemp(achRoot) != nullptr) {
      corSetApplicationRoot(achRoot);
      conCloseLog(2);  // keep the report off the benchmark's output
      if (bWarmClock) {
        timGetCPUFrequency();
      }
      char achArg0[] = "startup_bench";
      char* apchArgs[] = {achArg0, nullptr};
      const SQUAD sqStart = NowNanoseconds();
      if (bCoreOnly) {
        corRun(&RecordMainReached, 1, apchArgs, "startup_bench");
      } else {
        engRun(&RecordMainReached, 1, apchArgs, "startup_bench");
      }
      sqElapsed = _sqMainReached - sqStart;
      const std::string strCommand = std::string("rm -rf '") + achRoot + "'";
      if (system(strCommand.c_str()) != 0) {
        sqElapsed = -1;
      }
    }
    const ssize_t ctWritten = write(aiPipe[1], &sqElapsed, sizeof(sqElapsed));
    _exit(ctWritten == ssize_t(sizeof(sqElapsed)) ? 0 : 1);
  }
  close(aiPipe[1]);
  SQUAD sqElapsed = -1;
  if (pid < 0 || read(aiPipe[0], &sqElapsed, sizeof(sqElapsed)) != ssize_t(sizeof(sqElapsed))) {
    sqElapsed = -1;
  }
  close(aiPipe[0]);
  if (pid > 0) {
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
  }
  return sqElapsed;
}

void RunStartups(benchmark::State& state, bool bWarmClock, bool bCoreOnly) {
  for (auto _ : state) {
    const SQUAD sqElapsed = MeasureOneStartup(bWarmClock, bCoreOnly);
    if (sqElapsed < 0) {
      state.SkipWithError("the child process could not measure a start-up");
      return;
    }
    state.SetIterationTime(DOUBLE(sqElapsed) / 1e9);
  }
}

void BM_StartupFirstInProcess(benchmark::State& state) { RunStartups(state, false, false); }
void BM_StartupWithCalibratedClock(benchmark::State& state) { RunStartups(state, true, false); }
void BM_CoreFrameWithCalibratedClock(benchmark::State& state) { RunStartups(state, true, true); }

BENCHMARK(BM_StartupFirstInProcess)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);
BENCHMARK(BM_StartupWithCalibratedClock)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(BM_CoreFrameWithCalibratedClock)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

}  // namespace
