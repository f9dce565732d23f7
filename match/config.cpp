/*
 * Turns the command line of a match into a MatchConfig, or into an error text for the user.
 * ParseCommandLine walks the words once, storing match-wide flags directly and only collecting the
 * engine settings. FinishEngines then builds both engines, the shared settings first and each
 * engine's own after them, so the own ones win wherever -each stands on the line. The clock rules
 * come last because they need the finished engines. After an error the config may be partly
 * filled.
 */
#include "match/config.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Accepts the text only if all of it is a decimal number within low..high; *out is left alone
// otherwise. Empty text needs its own test, since strtoll would read it as 0, which -seed allows.
bool ParseLong(const std::string& text, long long low, long long high, long long* out) {
  if (text.empty()) return false;
  // strtoll sets errno on overflow but never clears it. The range test can't replace this: an
  // overflowing -nodes value comes back as LLONG_MAX, which is within its range.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno || *end || value < low || value > high) return false;
  *out = value;
  return true;
}

// A leading sign is refused before strtod can accept it, so the second part of "10++5" fails. The
// finite test refuses "inf", "nan" and overflowing values such as "1e999".
bool ParseSeconds(const std::string& text, double* out) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (*end || !std::isfinite(value) || value < 0) return false;
  *out = value;
  return true;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An absolute path for the command: relative paths against our directory,
// bare names through PATH. Empty when nothing executable is found.
std::string ResolveCommand(const std::string& cmd) {
  if (cmd.find('/') != std::string::npos) {
    if (access(cmd.c_str(), X_OK) != 0) return "";
    // An absolute path is kept as typed; a relative one is tied to our directory now, because an
    // engine with dir= runs in another one.
    if (cmd[0] == '/') return cmd;
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here)) return "";
    return std::string(here) + "/" + cmd;
  }
  const char* path = std::getenv("PATH");
  // The fallback list serves only an unset PATH; one that is set but empty finds nothing.
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(':', start);
    // For "/usr/bin:/bin" the first pass takes "/usr/bin" and the next starts at 9 and takes
    // "/bin". Empty entries are skipped, not read as the current directory.
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + cmd;
      // The candidate contains a slash, so the nested call goes no deeper than the branch above;
      // it makes the result absolute when the PATH entry itself is relative.
      if (access(candidate.c_str(), X_OK) == 0) return ResolveCommand(candidate);
    }
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

// Replaces the value of a known name in place, so Hash=16 from -each and Hash=64 from the engine
// leave one entry with 64. Names are compared exactly, including case.
void SetOption(EngineSpec* setup, const std::string& name, const std::string& value) {
  for (auto& option : setup->options)
    if (option.first == name) {
      option.second = value;
      return;
    }
  setup->options.emplace_back(name, value);
}

// Applies one key=value word. Repeated keys overwrite, except arg, which appends: arguments from
// -each therefore precede the engine's own. A bare "option." without a name is reported as
// unknown.
bool ApplyEngineWord(EngineSpec* setup, const std::string& word, std::string* error) {
  size_t equals = word.find('=');
  if (equals == std::string::npos || equals == 0) {
    *error = "engine setting '" + word + "' is not key=value";
    return false;
  }
  // The split is at the first '=', so a value may contain more of them: "arg=--x=1" passes
  // "--x=1".
  std::string key = word.substr(0, equals), value = word.substr(equals + 1);
  if (key == "cmd") setup->cmd = value;
  else if (key == "name") setup->name = value;
  else if (key == "dir") setup->dir = value;
  else if (key == "arg") setup->args.push_back(value);
  else if (key == "tc") {
    if (!ParseTimeControl(value, &setup->baseSeconds, &setup->incrementSeconds)) {
      *error = "tc= needs BASE or BASE+INC in seconds, e.g. tc=2.5+0.025";
      return false;
    }
    // A non-empty tcText is what later marks the engine as having its own clock.
    setup->tcText = value;
  }
  else if (key.compare(0, 7, "option.") == 0 && key.size() > 7) SetOption(setup, key.substr(7), value);
  else {
    *error = "unknown engine setting '" + key + "'";
    return false;
  }
  return true;
}

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// Requires both own lists to be collected already.
bool FinishEngines(MatchConfig* c, const std::vector<std::string>& each,
                   const std::vector<std::string> own[2], std::string* error) {
  for (int i = 0; i < 2; ++i) {
    EngineSpec& setup = c->engines[i];
    // Starts from a blank spec, so nothing the caller left in the engines survives.
    setup = EngineSpec();
    for (const std::string& word : each)
      if (!ApplyEngineWord(&setup, word, error)) return false;
    for (const std::string& word : own[i])
      if (!ApplyEngineWord(&setup, word, error)) return false;
    if (setup.cmd.empty()) return Fail(error, "engine " + std::to_string(i + 1) + " has no cmd=");
    std::string resolved = ResolveCommand(setup.cmd);
    if (resolved.empty()) return Fail(error, "engine command '" + setup.cmd + "' is not an executable program");
    if (setup.name.empty()) setup.name = BaseName(setup.cmd);
    setup.cmd = resolved;
  }
  // The same program given twice would yield two equal names in the results; "vorn" and "vorn"
  // become "vorn-1" and "vorn-2".
  if (c->engines[0].name == c->engines[1].name) {
    c->engines[0].name += "-1";
    c->engines[1].name += "-2";
  }
  return true;
}

}  // namespace

// "2.5+0.025" gives 2.5 and 0.025; "10" gives 10 and 0. "0+0.1" is valid, but "0" and "0+0" are
// refused, as such a clock would hold no time. The first '+' always separates, so "1e+3" fails on
// "1e". On failure the outputs may already have been written.
bool ParseTimeControl(const std::string& text, double* base, double* increment) {
  size_t plus = text.find('+');
  *increment = 0;
  if (!ParseSeconds(text.substr(0, plus), base)) return false;
  if (plus != std::string::npos && !ParseSeconds(text.substr(plus + 1), increment)) return false;
  return *base > 0 || *increment > 0;
}

// Fields whose flag is absent keep the values the caller put in *c. Where a flag simply sets a
// field, the last occurrence wins.
ParseStatus ParseCommandLine(int argc, const char* const* argv, MatchConfig* c, std::string* error) {
  std::vector<std::string> each, own[2];
  int engineCount = 0;
  int limits = 0;
  // Skips the program name, so argc must be at least 1.
  std::vector<std::string> words(argv + 1, argv + argc);
  auto bad = [&](const std::string& text) {
    *error = text;
    return PARSE_ERROR;
  };

  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& flag = words[i];
    // Takes the next word as the flag's value, even one that starts with '-', and moves the loop
    // index past it. The reference named flag stays bound to the original word, so messages still
    // name the flag.
    auto value = [&](std::string* out) {
      if (i + 1 >= words.size()) return false;
      *out = words[++i];
      return true;
    };
    auto number = [&](long long low, long long high, long long* out) {
      std::string text;
      return value(&text) && ParseLong(text, low, high, out);
    };
    long long n = 0;
    std::string text;

    // Help ends parsing at once; an error earlier on the line is reported instead.
    if (flag == "-help" || flag == "--help" || flag == "-h") return PARSE_HELP;
    if (flag == "-engine" || flag == "-each") {
      // A group runs up to the next word starting with '-'. "arg=-x" stays inside it because the
      // word itself starts with 'a'.
      std::vector<std::string>* target = &each;
      if (flag == "-engine") {
        // Checked before indexing, as own has only two places.
        if (engineCount == 2) return bad("more than two -engine groups");
        target = &own[engineCount++];
      }
      while (i + 1 < words.size() && words[i + 1][0] != '-') target->push_back(words[++i]);
      if (target->empty()) return bad(flag + " needs key=value settings");
    } else if (flag == "-games") {
      if (!number(1, 1000000, &n)) return bad("-games needs a number from 1");
      // The upper bound given to number() keeps this cast to int lossless, as with the other int
      // fields below.
      c->games = static_cast<int>(n);
    } else if (flag == "-concurrency") {
      if (!number(1, 256, &n)) return bad("-concurrency needs a number from 1 to 256");
      c->concurrency = static_cast<int>(n);
    } else if (flag == "-repeat") {
      c->repeat = true;
    } else if (flag == "-norepeat") {
      c->repeat = false;
    } else if (flag == "-tc") {
      if (!value(&text) || !ParseTimeControl(text, &c->baseSeconds, &c->incrementSeconds))
        return bad("-tc needs BASE or BASE+INC in seconds, e.g. 10+0.1");
      c->limit = LIMIT_TIME;
      c->tcText = text;
      // Counts occurrences, not kinds, so -tc given twice is refused as well.
      ++limits;
    } else if (flag == "-nodes") {
      if (!number(1, LLONG_MAX, &n)) return bad("-nodes needs a number from 1");
      c->limit = LIMIT_NODES;
      c->nodes = n;
      ++limits;
    } else if (flag == "-depth") {
      if (!number(1, 1000, &n)) return bad("-depth needs a number from 1 to 1000");
      c->limit = LIMIT_DEPTH;
      c->depth = static_cast<int>(n);
      ++limits;
    } else if (flag == "-openings") {
      if (!value(&c->openingsFile)) return bad("-openings needs a file");
    } else if (flag == "-order") {
      if (!value(&text) || (text != "sequential" && text != "random"))
        return bad("-order needs sequential or random");
      c->randomOrder = text == "random";
    } else if (flag == "-seed") {
      if (!number(0, LLONG_MAX, &n)) return bad("-seed needs a number");
      c->seed = static_cast<uint64_t>(n);
      // A later "-order sequential" turns this off again.
      c->randomOrder = true;
    } else if (flag == "-pgn") {
      if (!value(&c->pgnFile)) return bad("-pgn needs a file");
    } else if (flag == "-event") {
      if (!value(&c->event)) return bad("-event needs a name");
    } else if (flag == "-timemargin") {
      if (!number(0, 3600000, &n)) return bad("-timemargin needs milliseconds");
      c->timeMarginMs = static_cast<int>(n);
    } else if (flag == "-hangmargin") {
      if (!number(0, 3600000, &n)) return bad("-hangmargin needs milliseconds");
      c->hangMarginMs = static_cast<int>(n);
    } else if (flag == "-timeout") {
      if (!number(1, 86400, &n)) return bad("-timeout needs seconds");
      c->timeoutSeconds = static_cast<int>(n);
    } else if (flag == "-debug") {
      c->debug = true;
    } else if (flag == "-quiet") {
      c->quiet = true;
    } else {
      return bad("unknown flag '" + flag + "'");
    }
  }
  if (engineCount != 2) return bad("give two engines with -engine cmd=PROGRAM ...");
  if (limits > 1) return bad("-tc, -nodes and -depth exclude each other");
  if (!FinishEngines(c, each, own, error)) return PARSE_ERROR;
  // Must be read before the loop at the end copies the shared clock into the engines; after that,
  // own and shared clocks look alike.
  bool ownClocks[2] = {!c->engines[0].tcText.empty(), !c->engines[1].tcText.empty()};
  if (ownClocks[0] || ownClocks[1]) {
    if (c->limit == LIMIT_NODES || c->limit == LIMIT_DEPTH) return bad("tc= needs a clock: not with -nodes or -depth");
    // With tc= on one engine only, the other needs -tc to fall back on; with tc= on both, -tc may
    // be left out.
    if (c->limit == LIMIT_NONE && !(ownClocks[0] && ownClocks[1]))
      return bad("an engine without tc= needs -tc");
    // The limit is still LIMIT_NONE here when both clocks came from tc=.
    c->limit = LIMIT_TIME;
  }
  if (c->limit == LIMIT_NONE) return bad("give a limit: -tc BASE+INC, -nodes N or -depth N");
  // After this loop both engines carry a complete clock under LIMIT_TIME, whichever flag it came
  // from.
  for (EngineSpec& e : c->engines)
    if (c->limit == LIMIT_TIME && e.tcText.empty()) {
      e.tcText = c->tcText;
      e.baseSeconds = c->baseSeconds;
      e.incrementSeconds = c->incrementSeconds;
    }
  return PARSE_OK;
}

// Compares the clocks as typed, not as seconds. It relies on ParseCommandLine having filled in
// both texts.
bool ClocksDiffer(const MatchConfig& c) { return c.engines[0].tcText != c.engines[1].tcText; }

// Ranges and defaults are repeated here by hand, so a change to a flag or to a default in
// MatchConfig has to be made in this text too.
const char* UsageText() {
  return R"(vorn-match: plays two UCI engines against each other.

usage: vorn-match -engine KEY=VALUE... -engine KEY=VALUE... LIMIT [flags]

engine settings (after -engine; after -each they apply to both engines and
the engine's own settings win):
  cmd=PROGRAM        program to run (bare names are looked up in PATH)
  name=NAME          name in the results and the PGN (default: program file name)
  arg=WORD           command-line argument for the program; repeat for more
  dir=DIR            working directory of the program
  option.NAME=VALUE  UCI option sent with setoption, e.g. option.Hash=16
  tc=BASE[+INC]      this engine's own clock, e.g. tc=2.5+0.025 (with -tc for
                     the other engine, or a tc= for each)

limit (exactly one):
  -tc BASE[+INC]     clock in seconds, e.g. 10+0.1; the clock runs on wall time
                     around each reply and the engine gets wtime/btime/winc/binc
  -nodes N           go nodes N on every move
  -depth N           go depth N on every move

flags:
  -games N           games to play (default 2)
  -repeat            play each opening twice with colours swapped (default)
  -norepeat          one game per opening, colours alternating
  -openings FILE     EPD or FEN lines (first four fields used, counters
                     optional, '#' starts a comment); default: start position
  -order sequential|random
                     opening order (default sequential, from the first line)
  -seed N            shuffle the openings with seed N (implies random)
  -concurrency N     games played at once, each with its own engine processes
  -pgn FILE          write the games to FILE (SAN moves, with {score/depth time})
  -event NAME        PGN Event tag (default vorn-match)
  -timemargin MS     a reply up to MS late is not a time loss (default 0)
  -hangmargin MS     with -tc, no bestmove by clock + MS counts as a hang
                     (default 1000)
  -timeout S         with -nodes/-depth, and for start-up, the longest wait for
                     an answer (default 60)
  -debug             echo all engine traffic and engine stderr to stderr
  -quiet             print only the final result
  -help              this text

An engine loses a game when it exits or closes its output (crash), does not
answer in time (hang), runs out of its clock (time forfeit; a draw when the
opponent has a bare king) or sends an illegal move. Mate, stalemate, threefold
repetition, the 50-move rule and insufficient material end the game by the
rules. The last line gives wins, draws and losses of the first engine, its
score and the Elo difference with a 95% error bar.
)";
}
