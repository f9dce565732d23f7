// The console in a real terminal (a tmux pane): what a person typing at it sees.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "frontend/engine_process.h"
#include "test_support.h"

namespace {

bool TmuxInstalled() { return std::system("command -v tmux > /dev/null 2>&1") == 0; }

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// One tmux server of its own (a private socket), so that the test never meets a user's sessions.
struct TmuxPane {
  std::string socket;
  explicit TmuxPane(const std::string& dir) : socket(dir + "/tmux.sock") {}
  ~TmuxPane() { Run("kill-server"); }

  int Run(const std::string& arguments) const {
    return std::system(("tmux -S " + Quoted(socket) + " " + arguments + " > /dev/null 2>&1").c_str());
  }
  // Types a line and presses Enter.
  void Type(const std::string& line) const { Run("send-keys -t vorn -l " + Quoted(line) + " \\; send-keys -t vorn Enter"); }

  // The pane's text with its scroll-back.
  std::string Capture() const {
    std::string command = "tmux -S " + Quoted(socket) + " capture-pane -p -J -S -1000 -t vorn 2>/dev/null";
    std::string text;
    if (FILE* f = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      pclose(f);
    }
    return text;
  }

  // Waits until the pane shows `wanted` at least `times` times.
  bool WaitFor(const std::string& wanted, int times, int ms) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      std::string text = Capture();
      int found = 0;
      for (size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) ++found;
      if (found >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST(ConsoleTerminal, BoardAndRepliesReadAsAPersonSeesThem) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed (scripts/setup.sh installs it)";
  ScratchDir dir;
  TmuxPane pane(dir.path);
  std::string start = "cd " + Quoted(dir.path) + " && exec " + Quoted(VORN_BINARY) + " -c";
  ASSERT_EQ(pane.Run("new-session -d -s vorn -x 120 -y 60 " + Quoted(start)), 0);
  ASSERT_TRUE(pane.WaitFor("info string et= ", 1, 20000 * SLOW)) << pane.Capture();
  ASSERT_TRUE(pane.WaitFor("\nwhite\n", 1, 10000 * SLOW)) << pane.Capture();

  pane.Type("new");
  pane.Type("e4");
  pane.Type("e5");
  pane.Type("Nf3");
  pane.Type("bd");
  ASSERT_TRUE(pane.WaitFor("rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 3", 2, 10000 * SLOW))
      << pane.Capture();
  pane.Type("go 10");
  ASSERT_TRUE(pane.WaitFor("Hash fill= ", 1, 60000 * SLOW)) << pane.Capture();
  pane.Type("ev");
  ASSERT_TRUE(pane.WaitFor("nne= ", 1, 10000 * SLOW)) << pane.Capture();
  std::string screen = pane.Capture();
  WriteWholeFile(dir.File("screen.txt"), screen);

  // The typed commands echo on their own lines, each answer under them.
  for (const char* typed : {"\nnew\n", "\ne4\n1. move e4\n", "\ne5\n1. move e5\n", "\nNf3\n2. move Nf3\n", "\nbd\n",
                            "\ngo 10\n", "\nev\nlast move was 2. g1f3\n"})
    EXPECT_NE(screen.find(typed), std::string::npos) << "missing " << typed << " in\n" << screen;
  // The board after 2. Nf3 as it stands on the screen, ranks 8 to 1.
  const char board[] =
      "  r n b q k b n r\n"
      "  o o o o + o o o\n"
      "  - + - + - + - +\n"
      "  + - + - o - + -\n"
      "  - + - + P + - +\n"
      "  + - + - + N + -\n"
      "  P P P P - P P P\n"
      "  R N B Q K B + R\n"
      "black\n";
  EXPECT_NE(screen.find(board), std::string::npos) << screen;
  // The search's lines and its statistics, then the evaluation report.
  EXPECT_NE(screen.find("00] 10."), std::string::npos) << screen;
  EXPECT_NE(screen.find("\nmove= "), std::string::npos) << screen;
  EXPECT_NE(screen.find("           white  black      md\n"), std::string::npos) << screen;
  // No line runs into the next: every reply starts at the left margin.
  EXPECT_EQ(screen.find("\r"), std::string::npos);

  // "quit" ends the program, and with it the pane's session.
  pane.Type("quit");
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000 * SLOW);
  while (pane.Run("has-session -t vorn") == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(pane.Run("has-session -t vorn"), 0) << "still running after quit:\n" << pane.Capture();
}

}  // namespace
