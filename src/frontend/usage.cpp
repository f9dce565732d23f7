/*
 * Holds the command-line help as one text and prints it through printf, which fills in the
 * benchmark depth from the bench tool's header, so that figure follows the constant.
 */
#include "frontend/usage.h"

#include <cstdio>

#include "tools/bench.h"

namespace {

// This is a printf format, not plain text: its single %d takes the depth of the "bench" job, and a
// literal percent sign added here must be written %%. The 17 given for -bench and -pbench is fixed
// text and does not follow that constant. Adjacent literals join without a break, so each line
// carries its own \n.
const char UsageText[] =
    "Usage: vorn [SWITCH...]\n"
    "Without a tool switch Vorn is a UCI engine reading commands on standard input.\n"
    "\n"
    "Engine:\n"
    "  -uci | -c            UCI protocol (default) | console for a person\n"
    "  -hash MB  -threads N  -book FILE  -tbpath DIRS  -cfg FILE  -log  -quiet\n"
    "  -use_nn | -use_hce   network | hand-crafted evaluation\n"
    "  -mpv N  -ss PERCENT  -noise SECONDS  -nps N (limit strength)  -tbx  -numa\n"
    "Search limits for the tools:\n"
    "  -d DEPTH  -t SECONDS  -n NODES  -md DEPTH  -mn NODES  -o FILE  -seed N\n"
    "Tools (each runs one job and exits):\n"
    "  bench [DEPTH]        the benchmark at depth %d (or DEPTH), ending with \"N nodes M nps\"\n"
    "  -bench | -pbench     benchmark at depth 17 (-d N) on the threads | main thread\n"
    "  \"genfens N seed S book <None|FILE> [depth D] [window W] [plies P]\"\n"
    "                       N balanced opening FENs as \"info string genfens FEN\"\n"
    "  -anepd FILE          score an EPD test suite\n"
    "  -mkbook FILE.pgn     build the book tmp_book.bin\n"
    "  -mkbook2 FILE.epd    book analysis into junk.epd\n"
    "  -scan_pgn FILE.pgn   positions and move-comment scores as EPD (-o FILE)\n"
    "  -gentraindata OUT COUNT   self-play training positions\n"
    "  -epd2bin FILE.epd | -bin2epd FILE.bin   convert training data\n"
    "  -mktraindata FILE.epd     re-label positions by search (-o FILE)\n"
    "  -prune_nn [-trainfile FILE.bin]          prune a wide network\n"
    "  -mkconfig            start up and exit\n"
    "  -h | --help          this text\n"
    "\n"
    "See the manual page vorn(6) and README.md.\n";

}  // namespace

// The arguments must match the conversions in UsageText in number, order and type, since a
// mismatch is undefined behaviour.
void PrintUsage() { std::printf(UsageText, BENCH_WORD_DEPTH); }
