/*
 * Starts the engine process, runs one job chosen on the command line and cleans up after it.
 * VornMain sets defaults, lets ParseSwitches overwrite them, then prepares locks, hash table,
 * configuration, network and tablebases before RunJob. The parser leaves its results in two shared
 * places: Settings for engine values and job for what to run and its arguments. The order matters
 * throughout, because later steps read what earlier ones stored. With no job switch the game
 * driver runs until it is told to quit.
 */
#include "frontend/startup.h"

#include <time.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/attacks.h"
#include "eval/evaluate.h"
#include "eval/network.h"
#include "eval/params.h"
#include "search/tt.h"
#include "tablebases/tablebases.h"
#include "frontend/driver.h"
#include "frontend/options.h"
#include "base/output.h"
#include "tools/bench.h"
#include "tools/prune.h"
#include "tools/suite.h"
#include "tools/training.h"
#include "base/timer.h"
#include "book/build.h"
#include "tools/pgn.h"
#include "search/strength.h"
#include "search/thread.h"
#include "search/launcher.h"
#include "frontend/input.h"
#include "frontend/usage.h"
#include "tools/genfens.h"


CommandLineJob job;

// The pruning tool's training data when -trainfile is not given.
const char DefaultPruneTrainingFile[] = "20240819_n10Kd7.bin";

namespace {

// These limits go to CopyText along with the size of the destination and apply to text from the
// command line.
constexpr int SWITCH_PATH_LIMIT = 143;
constexpr int SWITCH_FILE_LIMIT = 140;

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// A negative number becomes 0; a plain cast would turn -1 into the largest 64-bit count.
uint64_t ReadCount(const char* text) {
  long long value = std::atoll(text);
  return value < 0 ? 0 : static_cast<uint64_t>(value);
}

// Lets "bench" tell its optional depth from a following switch: "12" passes, while "-hash" and an
// empty argument do not.
bool IsWholeNumber(const char* text) {
  if (!*text) return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// Each call overwrites the last, so with several job switches the final one decides. The name is
// kept for the message in RunJob's default case.
void SelectJob(int mode, const char* name) {
  job.toolMode = mode;
  CopyText(job.switchName, sizeof job.switchName, name, sizeof job.switchName - 1);
}

// Switches that take no value. Returns false when the name is not one of them.
bool ApplyFlagSwitch(const char* name) {
  SettingsRecord& s = Settings;
  if (!std::strcmp(name, "-uci")) s.uciMode = 1;
  else if (!std::strcmp(name, "-c")) s.uciMode = 0;
  else if (!std::strcmp(name, "-log")) s.Log = 1;
  else if (!std::strcmp(name, "-numa")) s.numa = 1;
  else if (!std::strcmp(name, "-quiet")) {
    // Switches act in the order given: "-quiet -log" ends with the log on, "-log -quiet" with it
    // off.
    s.outputDelay = 99999.0f;
    s.Log = 0;
  } else if (!std::strcmp(name, "-tbx")) {
    CopyText(s.SyzygyPath, PATH_SIZE, "C:\\Chess\\Syzygy\\6-Piece;C:\\Chess\\Syzygy\\7-Piece", SWITCH_PATH_LIMIT);
    job.tablebasePathGiven = true;
  }
  else if (!std::strcmp(name, "-use_hce")) s.Use_NN_eval = 0;
  else if (!std::strcmp(name, "-use_nn")) s.Use_NN_eval = 1;
  else if (!std::strcmp(name, "-bench")) SelectJob(TOOL_BENCHMARK, name);
  else if (!std::strcmp(name, "-pbench")) {
    SelectJob(TOOL_BENCHMARK, name);
    job.benchInMainThread = true;
  } else if (!std::strcmp(name, "-mkconfig")) SelectJob(TOOL_NONE, name);
  else if (!std::strcmp(name, "-prune_nn")) SelectJob(TOOL_PRUNE_NETWORK, name);
  else return false;
  return true;
}

// A switch must be listed here as well as handled in ApplyValueSwitch. Without its entry the
// parser would neither pass it a value nor skip that value.
const char* const ValueSwitches[] = {"-noise", "-cfg", "-t", "-d", "-n", "-md", "-mn", "-nps", "-hash",
                                     "-threads", "-book", "-tbpath", "-o", "-mpv", "-ss", "-lr", "-mbatch", "-tw",
                                     "-anepd", "-mkbook", "-mkbook2", "-epd2bin", "-bin2epd", "-mktraindata",
                                     "-seed", "-trainfile"};

bool TakesValue(const char* name) {
  for (const char* candidate : ValueSwitches)
    if (!std::strcmp(name, candidate)) return true;
  return false;
}

// Switches that take one value, all of them named in ValueSwitches.
bool ApplyValueSwitch(const char* name, const char* value) {
  SettingsRecord& s = Settings;
  if (!std::strcmp(name, "-noise")) s.outputDelay = static_cast<float>(std::atof(value));
  else if (!std::strcmp(name, "-cfg")) CopyText(s.ConfigFilePath, PATH_SIZE, value, SWITCH_PATH_LIMIT);
  else if (!std::strcmp(name, "-t")) {
    s.movesToGo = 1;
    s.moveTime = static_cast<float>(std::atof(value));
  } else if (!std::strcmp(name, "-d")) {
    int depth = std::atoi(value);
    // Only the upper end is limited, so 100 becomes 80. The long move time leaves the depth limit
    // to end an ordinary search before the clock does.
    s.depthLimit = static_cast<int16_t>(depth > 80 ? 80 : depth);
    s.movesToGo = 1;
    s.moveTime = 10000.0f;
  } else if (!std::strcmp(name, "-n")) {
    s.nodeLimit = ReadCount(value);
    s.movesToGo = 1;
    s.moveTime = 1000.0f;
  } else if (!std::strcmp(name, "-md")) {
    s.minDepth = static_cast<int16_t>(std::atoi(value));
    // Kept apart from minDepth and held to at least 1, because RunJob takes 0 to mean that no -md
    // was given.
    job.generationMinDepth = static_cast<int16_t>(Clamp(std::atoi(value), 1, 80));
    s.movesToGo = 1;
    s.moveTime = 10000.0f;
  } else if (!std::strcmp(name, "-mn")) {
    s.softNodeLimit = ReadCount(value);
    s.movesToGo = 1;
    s.moveTime = 1000.0f;
  } else if (!std::strcmp(name, "-nps")) {
    targetNps = static_cast<float>(std::atof(value));
    s.UCI_LimitStrength = 1;
    s.UCI_Elo = static_cast<int16_t>(StrengthElo(targetNps));
    // Printed straight to stdout: switches are parsed before InitOutputLock has run.
    std::printf("Elo= %d\n", s.UCI_Elo);
  } else if (!std::strcmp(name, "-hash")) s.Hash = Clamp(std::atoi(value), 0, 32768);
  else if (!std::strcmp(name, "-threads")) s.Threads = static_cast<int16_t>(Clamp(std::atoi(value), 1, 160));
  else if (!std::strcmp(name, "-book")) CopyText(s.OwnBook_File, PATH_SIZE, value, SWITCH_PATH_LIMIT);
  else if (!std::strcmp(name, "-tbpath")) {
    CopyText(s.SyzygyPath, PATH_SIZE, value, SWITCH_PATH_LIMIT);
    job.tablebasePathGiven = true;
  }
  else if (!std::strcmp(name, "-o")) CopyText(s.outputFile, FILE_NAME_SIZE, value, SWITCH_FILE_LIMIT);
  else if (!std::strcmp(name, "-mpv")) s.MultiPV = static_cast<uint8_t>(std::atoi(value));
  else if (!std::strcmp(name, "-ss")) s.Selectivity = static_cast<int16_t>(Clamp(std::atoi(value), 10, 200));
  else if (!std::strcmp(name, "-lr")) s.learningRate = static_cast<float>(std::atof(value));
  else if (!std::strcmp(name, "-mbatch")) s.minibatchSize = std::atoi(value);
  else if (!std::strcmp(name, "-tw")) s.trainWeight = static_cast<float>(std::atof(value));
  else if (!std::strcmp(name, "-seed")) {
    // Only the low 32 bits are kept, so 4294967297 becomes 1. The separate flag lets 0 be a seed
    // of its own, distinct from no seed at all.
    job.seed = static_cast<uint32_t>(std::strtoull(value, nullptr, 10));
    job.seedGiven = true;
  } else if (!std::strcmp(name, "-trainfile")) CopyText(job.trainFile, PATH_SIZE, value, SWITCH_PATH_LIMIT);
  else if (!std::strcmp(name, "-anepd")) {
    SelectJob(TOOL_ANALYSE_EPD, name);
    CopyText(s.epdFile, FILE_NAME_SIZE, value, SWITCH_FILE_LIMIT);
    s.outputDelay = 99999.0f;
  } else if (!std::strcmp(name, "-mkbook")) {
    SelectJob(TOOL_MAKE_BOOK, name);
    CopyText(s.pgnFile, FILE_NAME_SIZE, value, SWITCH_FILE_LIMIT);
  } else if (!std::strcmp(name, "-mkbook2")) {
    SelectJob(TOOL_BOOK_ANALYSIS, name);
    CopyText(s.epdFile, FILE_NAME_SIZE, value, SWITCH_FILE_LIMIT);
  } else if (!std::strcmp(name, "-epd2bin")) {
    SelectJob(TOOL_EPD_TO_TRAINING, name);
    CopyText(s.epdFile, FILE_NAME_SIZE, value, SWITCH_FILE_LIMIT);
  } else if (!std::strcmp(name, "-bin2epd")) {
    SelectJob(TOOL_TRAINING_TO_EPD, name);
    CopyText(job.secondFile, PATH_SIZE, value, SWITCH_FILE_LIMIT);
  } else if (!std::strcmp(name, "-mktraindata")) {
    // A -tbpath or -tbx after this switch overwrites the default folder, so the user's path wins
    // in either order.
    SelectJob(TOOL_CONVERT_TRAINING, name);
    CopyText(s.epdFile, FILE_NAME_SIZE, value, SWITCH_FILE_LIMIT);
    // The default folder only where no -tbpath came before.
    if (!job.tablebasePathGiven) CopyText(s.SyzygyPath, PATH_SIZE, "C:\\Chess\\Syzygy\\6-Piece", SWITCH_PATH_LIMIT);
  } else return false;
  return true;
}

}  // namespace

// Returns -1 when start-up should go on; 0 or 1 is the exit status of a process that ends here, 0
// after the help text and 1 for bad arguments. Values are consumed by moving i forward, so a value
// is not taken for a switch in the next round.
int ParseSwitches(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* name = argv[i];
    bool hasValue = i + 1 < argc;
    // Matches any argument that contains this text, such as "--scan_pgn", which is why the job
    // gets the fixed name instead of the argument.
    if (std::strstr(name, "-scan_pgn")) {
      if (!hasValue) return 1;
      SelectJob(TOOL_SCAN_PGN, "-scan_pgn");
      CopyText(Settings.pgnFile, FILE_NAME_SIZE, argv[++i], SWITCH_FILE_LIMIT);
    } else if (!std::strcmp(name, "-gentraindata")) {
      // Both values must be present: with the switch at i, the last one read is argv[i + 2].
      if (i + 2 >= argc) return 1;
      SelectJob(TOOL_GENERATE_TRAINING, name);
      CopyText(job.secondFile, PATH_SIZE, argv[i + 1], SWITCH_FILE_LIMIT);
      Settings.trainPositions = std::atoll(argv[i + 2]);
      i += 2;
      if (Settings.trainPositions < 100) return 1;
      Settings.outputDelay = 99999.0f;
      Settings.OwnBook_Variety = 75;
    } else if (!std::strcmp(name, "-train") || !std::strcmp(name, "-train2")) {
      if (i + 2 >= argc) return 1;
      // "-train" has six characters, so name[6] is its terminating zero; in "-train2" it is the
      // '2'.
      SelectJob(name[6] ? TOOL_TRAIN2 : TOOL_TRAIN, name);
      CopyText(job.secondFile, PATH_SIZE, argv[i + 1], SWITCH_FILE_LIMIT);
      long long millions = std::atoll(argv[i + 2]);
      i += 2;
      // Checked before the multiplication, which would otherwise overflow for anything above
      // 9223372036854 million. An argument of 5 gives 5000000 positions.
      if (millions < 1 || millions > LLONG_MAX / 1000000) return 1;
      Settings.trainPositions = millions * 1000000;
      // The flag is optional, and only its first character is tested: a next argument starting
      // with 0 or 1 is consumed, any other is left for the loop.
      if (i + 1 < argc && (argv[i + 1][0] == '0' || argv[i + 1][0] == '1')) job.trainFlag = std::atoi(argv[++i]);
      Settings.Hash = 0;
    } else if (!std::strcmp(name, "--help") || !std::strcmp(name, "-h")) {
      PrintUsage();
      return 0;
    } else if (!std::strcmp(name, "bench")) {
      SelectJob(TOOL_BENCHMARK, name);
      int depth = BENCH_WORD_DEPTH;
      // "bench 12" runs at depth 12 and "bench 99" at 50. In "bench -threads 4" the default depth
      // stays, and the loop reads -threads next.
      if (hasValue && IsWholeNumber(argv[i + 1])) depth = Clamp(std::atoi(argv[++i]), 1, 50);
      Settings.depthLimit = static_cast<int16_t>(depth);
    } else if (!std::strncmp(name, "genfens", 7) && (name[7] == ' ' || !name[7])) {
      // The whole request is one argument; a "quit" after it is ignored like any other word.
      char error[256];
      if (!ParseOpeningRequest(name, &job.openings, error, sizeof error)) {
        std::printf("info string %s\n", error);
        return 1;
      }
      SelectJob(TOOL_GENFENS, "genfens");
      Settings.Hash = GENFENS_HASH_MB;
    } else if (ApplyFlagSwitch(name)) {
      continue;
    } else if (TakesValue(name)) {
      if (!hasValue) return 1;  // a value-taking switch given as the last argument
      // The result needs no check, since each name TakesValue accepts has a branch there. An
      // argument that fits no branch of this chain is passed over silently.
      ApplyValueSwitch(name, argv[++i]);
    }
  }
  // Both training jobs stop here, after the whole command line was read, so they do not reach
  // RunJob.
  if (job.toolMode == TOOL_TRAIN || job.toolMode == TOOL_TRAIN2) {
    std::puts("Need to compile with 'make train_'");
    return 1;
  }
  return -1;
}

// Replaces the hash size, even one from -hash, when the limits allow only a short search. The
// first test wins: depth 8 gives 2 whatever the node limit, depth 9 with 50000 nodes also gives 2,
// and depth 9 with a million nodes gives 4.
void ShrinkHashForShortSearches() {
  if (Settings.depthLimit < 9 || Settings.nodeLimit <= 100000) Settings.Hash = 2;
  else if (Settings.nodeLimit <= 200000 || Settings.depthLimit == 9) Settings.Hash = 4;
}

namespace {

// The value returned becomes the exit status of the process, once ShutDown has run.
int RunJob() {
  switch (job.toolMode) {
    case TOOL_ENGINE:
      Calibrate();
      GameDriver();
      return 0;
    case TOOL_BENCHMARK:
      RunBenchmark(job.benchInMainThread);
      return 0;
    case TOOL_NONE:
      return 0;
    case TOOL_GENERATE_TRAINING: {
      // Without -seed the clock supplies the seed, so runs differ; with it the same seed is passed
      // each time. A minimum depth of 0 stands for "not given" and selects the default.
      GenerationSetup setup{job.secondFile, "mybook_2mv.epd", Settings.trainPositions,
                            job.seedGiven ? job.seed : static_cast<uint32_t>(MonotonicNanoseconds()),
                            job.generationMinDepth ? job.generationMinDepth : DEFAULT_GENERATION_MIN_DEPTH};
      return GenerateTrainingData(setup);
    }
    case TOOL_EPD_TO_TRAINING:
      return EpdToTrainingData(Settings.epdFile);
    case TOOL_TRAINING_TO_EPD:
      return TrainingDataToEpd(job.secondFile);
    case TOOL_CONVERT_TRAINING:
      return MakeTrainingData(Settings.epdFile, Settings.outputFile);
    case TOOL_PRUNE_NETWORK:
      return PruneNetwork(job.trainFile);
    case TOOL_ANALYSE_EPD:
      return AnalyzeEpd(Settings.outputFile, 0);
    case TOOL_BOOK_ANALYSIS:
      // Set here, after all switches and the configuration file, so it overrides -mpv and a
      // MultiPV line.
      Settings.MultiPV = 20;
      return AnalyzeEpd("junk.epd", 1);
    case TOOL_MAKE_BOOK:
      return BuildBook(Settings.pgnFile, "tmp_book.bin");
    case TOOL_GENFENS:
      return GenerateOpenings(job.openings);
    case TOOL_SCAN_PGN:
      return ScanPgn(Settings.pgnFile, Settings.outputFile);
    default:
      EmitLineF("info string %s is not available in this build", job.switchName);
      return 1;
  }
}

// Releases what VornMain set up, and runs after the job has returned, when the table, the network
// and the locks are no longer needed by it.
void ShutDown() {
  FreeTable();
  ReleaseNetworkStates();
  FreeNetwork();
  pthread_spin_destroy(&threadDataLock);
  DestroyOutputLock();
  CloseLog();
  FreeAllSearchThreads();
  RestoreTimerResolution();
}

}  // namespace

int VornMain(int argc, char** argv) {
  // Without buffering each line reaches a GUI at once; stdout to a pipe would otherwise hold text
  // back until its buffer fills.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::srand(static_cast<unsigned>(MonotonicNanoseconds() % 1000000000ULL));

  // Cleared before the first thread is made, because loops over this array take a null entry for
  // an unused slot.
  for (auto& t : threadData) t = nullptr;
  // The game position and history live in this thread object, so it must exist before any position
  // is read.
  gameThread = CreateSearchThread(0);
  if (!gameThread) return 1;

  InitAttackTables();
  InitKpkTable();

  SetDefaultSettings(&Settings);
  // Taken before the switches are parsed, so this copy holds plain defaults; a configuration file
  // loaded later replaces it.
  savedSettings = Settings;
  Settings.uciMode = 1;
  job = CommandLineJob{};
  CopyText(job.trainFile, PATH_SIZE, DefaultPruneTrainingFile, SWITCH_PATH_LIMIT);
  job.toolMode = TOOL_ENGINE;
  // Reset before parsing, as -nps stores its value here; after ParseSwitches this line would erase
  // it.
  targetNps = 0.0f;
  throttleActive = 0;

  int status = ParseSwitches(argc, argv);
  // At this point the locks, hash table and network have not been set up, so the search threads
  // are all there is to free.
  if (status >= 0) {
    FreeAllSearchThreads();
    return status;
  }

  if (int error = InitOutputLock()) return error;
  if (int error = pthread_spin_init(&threadDataLock, PTHREAD_PROCESS_PRIVATE)) return error;

  EmitLineF("info string Hello from %s", EngineName);
  // ReadCommand polls with a zero timeout and takes at most one line per call, so it can be called
  // in the middle of other work.
  inputPoll = ReadCommand;
  inputDescriptor = 0;

  // Must come before Allocate, which takes its size from Settings.Hash.
  ShrinkHashForShortSearches();
  if (!Allocate(Settings.Hash)) {
    EmitLineF("info string can't allocate %d Mbytes for hash table", Settings.Hash);
    FreeAllSearchThreads();
    return 1;
  }
  SetTimerResolution();

  // Runs after the switches, so the file wins for an option set in both: "-threads 4" with
  // "Threads = 8" in the file gives 8. It also runs after Allocate, since a Hash line resizes the
  // table.
  if (Settings.ConfigFilePath[0]) LoadConfigFile();
  // Placed after the file, which may itself turn the log on and open it; the test avoids opening
  // it twice.
  if (Settings.Log && !LogIsOpen()) OpenLog();

  RegisterParams();
  LoadParamText();
  LoadNetwork();
  // A path of fewer than two characters counts as none, so a lone "/" is ignored.
  if (std::strlen(Settings.SyzygyPath) >= 2) InitTablebases(Settings.SyzygyPath);

  // Gives the tool jobs a valid board too; GameDriver sets the start position again for itself.
  ReadFen(&gameThread->position, StartFen);

  status = RunJob();
  ShutDown();
  return status;
}
