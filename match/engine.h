// UCI engines as child processes: start, line traffic with deadlines, shutdown.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct EngineSpec {
  std::string name;
  std::string cmd;   // absolute path once the command line has been checked
  std::string dir;   // working directory; empty keeps ours
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> options;  // sent with setoption, in order
  std::string tcText;     // own time control (tc=BASE+INC); empty: the match's -tc
  double baseSeconds = 0;
  double incrementSeconds = 0;
};

enum ReadStatus { READ_LINE, READ_TIMEOUT, READ_EOF, READ_ABORTED };

// What went wrong with an engine: nothing, it went away, it did not answer in
// time, or the whole match is being stopped.
enum EngineFault { FAULT_NONE, FAULT_CRASH, FAULT_HANG, FAULT_ABORT };

struct EngineProcess {
  pid_t pid = -1;           // also the id of its process group
  int toEngine = -1;
  int fromEngine = -1;
  int slot = -1;            // entry in the table the signal handler kills from
  std::string pending;      // bytes read but not yet handed out as lines
  std::string label;        // prefix of the traffic echoed in debug mode
  bool debug = false;
};

double NowSeconds();

// Ctrl-C and SIGTERM kill every running engine and set the stop flag; a second
// signal exits at once.
void InstallSignalHandlers();
bool StopRequested();

// Starts the program in its own process group with pipes on stdin/stdout;
// stderr goes to /dev/null unless debugging. False when fork or pipes fail
// (an exec failure shows up later as end of file).
bool StartEngine(const EngineSpec& setup, bool debug, const std::string& label, EngineProcess* e);
bool SendLine(EngineProcess* e, const std::string& line);
// Next line without its end-of-line characters, waiting until `deadline` (NowSeconds scale).
ReadStatus ReadLine(EngineProcess* e, double deadline, std::string* line);
// Asks for quit, waits a moment, then kills the process group and reaps the process.
void StopEngine(EngineProcess* e);

// uci / uciok, the options, isready / readyok.
EngineFault UciHandshake(EngineProcess* e, const EngineSpec& setup, double timeoutSeconds);
// ucinewgame, isready / readyok.
EngineFault UciNewGame(EngineProcess* e, double timeoutSeconds);
// Reads lines until one whose first word is `word`; that line goes to `line`.
EngineFault WaitForWord(EngineProcess* e, const char* word, double deadline, std::string* line);
