// The PGN reader, the PGN scan and the book builder on damaged and random input:
// they never fault, keep their records consistent and go on with the next game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "book/book_test_support.h"
#include "book/build.h"
#include "frontend/engine_process.h"
#include "test_support.h"
#include "tools/pgn.h"

namespace {

const char* const Pieces[] = {
    "[", "]", "{", "}", "(", ")", "\"", " ", "\n", "\r\n", "1.", "1...", "12.e4", "e4", "e5", "Nf3", "O-O", "0-0-0",
    "exd8=Q#", "e8=N+", "{-nan/3 0.1s}", "{1e999/5}", "{+M3/", "{-M", "/", "[FEN \"", "[Result \"1-0\"]",
    "[Termination \"", "[Annotator \"eval=", "99999999999999999999", "$1", ";", "%", "*", "1-0", "0-1", "1/2-1/2",
    "4k3/8/8/8/8/8/8/4K3 w - - 0 1\"]", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "Kxe8", "a8=Q", "--",
};

// Text made of PGN pieces and random bytes, NUL bytes included.
std::string RandomText(std::mt19937& random, size_t pieces) {
  std::string text;
  for (size_t i = 0; i < pieces; ++i) {
    if (random() % 4 == 0) text += static_cast<char>(random() % 256);
    else text += Pieces[random() % (sizeof Pieces / sizeof Pieces[0])];
  }
  return text;
}

void ExpectConsistent(const PgnGame* g) {
  ASSERT_GE(g->plyCount, 0);
  ASSERT_LE(g->plyCount, PGN_MOVES_TAKEN);
  ASSERT_LT(std::strlen(g->fen), sizeof g->fen);
  for (int i = 0; i < g->plyCount; ++i) ASSERT_LT(strnlen(g->moves[i], PGN_MOVE_SIZE), static_cast<size_t>(PGN_MOVE_SIZE));
  for (int i = 0; i < g->plyCount; ++i) ASSERT_LE(std::abs(g->evals[i]), PGN_MATE_EVAL);
}

struct FreeGame {
  void operator()(PgnGame* g) const { std::free(g); }
};

TEST(PgnFuzz, RandomAndTruncatedGameTexts) {
  std::unique_ptr<PgnGame, FreeGame> g(static_cast<PgnGame*>(std::calloc(1, sizeof(PgnGame))));
  FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  std::mt19937 random(20261219);
  for (int round = 0; round < 1500; ++round) {
    std::string text = RandomText(random, random() % 300);
    if (ParsePgnGameText(g.get(), text.data(), text.size())) WriteGameAsEpd(g.get(), sink);
    ExpectConsistent(g.get());
  }
  std::string fixture = ReadWholeFile(std::string(VORN_SOURCE_DIR) + "/tests/fixtures/pgn/openings.pgn");
  ASSERT_FALSE(fixture.empty());
  std::string first = fixture.substr(0, fixture.find("[Event ", 1));
  for (size_t n = 0; n <= first.size(); n += 3) {
    std::string cut = first.substr(0, n);
    if (ParsePgnGameText(g.get(), cut.data(), cut.size())) WriteGameAsEpd(g.get(), sink);
    ExpectConsistent(g.get());
  }
  // A NUL byte in a sized text reads as a blank; unterminated brackets run to the end.
  const char sized[] = "[Result \"1-0\"] 1. e4\0e5 {unterminated 2. Nf3";
  ParsePgnGameText(g.get(), sized, sizeof sized - 1);
  ASSERT_EQ(g->plyCount, 2);
  EXPECT_STREQ(g->moves[1], "e5");
  std::string tag = "[Result \"1-0\"] 1. d4 [Event \"unterminated";
  ParsePgnGame(g.get(), tag.data());
  EXPECT_EQ(g->plyCount, 1);
  std::fclose(sink);
}

// A file with a 10 MB line, NUL bytes, random bytes and unterminated comments and
// tags between real games: the real games before and after still count.
std::string DamagedFile(std::mt19937& random) {
  std::string game =
      "[Event \"t\"]\n[Result \"1/2-1/2\"]\n\n1. e4 {+0.10/5 0.1s} e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 "
      "b5 7. Bb3 d6 8. c3 O-O 9. h3 Nb8 10. d4 Nbd7 1/2-1/2\n\n";
  std::string text = game + game;
  text += "[Event \"long\"]\n[Result \"1-0\"]\n\n" + std::string(10 * 1024 * 1024, 'x') + "\n\n";
  text += game;
  text += "[Event \"nul\"]\n[Result \"1-0\"]\n\n1. e4 ";
  text += std::string("\0\0e5\0", 5);
  text += " 2. Nf3 1-0\n\n";
  text += "[Event \"random\"]\n[Result \"0-1\"]\n\n" + RandomText(random, 2000) + "\n\n";
  text += "[Event \"comment\"]\n[Result \"1-0\"]\n\n1. e4 {never closed e5 2. Nf3\n\n";
  text += game + game;
  text += "[Event \"tag\"]\n[Result \"1-0\n[FEN \"broken\n\n1. e4 (never closed";
  return text;
}

TEST(PgnFuzz, DamagedFilesInTheScanAndTheBookBuilder) {
  ScratchDir dir;
  std::mt19937 random(1219);
  WriteWholeFile(dir.File("bad.pgn"), DamagedFile(random));
  ASSERT_EQ(ScanPgn(dir.File("bad.pgn").c_str(), dir.File("out.epd").c_str()), 0);
  std::string epd = ReadWholeFile(dir.File("out.epd"));
  // Each real game from the start position gives plies 16..20 plus its end: 5 lines.
  size_t lines = 0;
  for (const std::string& line : SplitLines(epd))
    lines += line.find("ce ") != std::string::npos && line.find("gr 0.5;") != std::string::npos;
  EXPECT_GE(lines, 25u);

  BookBuildReport report;
  ASSERT_EQ(BuildBook(dir.File("bad.pgn").c_str(), dir.File("book.bin").c_str(), &report), 0);
  std::vector<RawRecord> book = ReadBookFile(dir.File("book.bin"));
  // The five real games agree on 20 plies, all drawn: one record per ply.
  EXPECT_EQ(book.size(), 20u);
  for (size_t i = 1; i < book.size(); ++i) EXPECT_LE(book[i - 1].key, book[i].key);
}

TEST(PgnFuzz, RandomFilesInTheScanAndTheBookBuilder) {
  ScratchDir dir;
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::string text;
    for (int g = 0; g < 20; ++g) text += "[Event \"r\"]\n[Result \"1-0\"]\n\n" + RandomText(random, 200) + "\n\n";
    WriteWholeFile(dir.File("r.pgn"), text);
    EXPECT_EQ(ScanPgn(dir.File("r.pgn").c_str(), dir.File("r.epd").c_str()), 0);
    EXPECT_EQ(BuildBook(dir.File("r.pgn").c_str(), dir.File("r.bin").c_str()), 0);
    EXPECT_EQ(ReadWholeFile(dir.File("r.bin")).size() % 16, 0u);
  }
}

}  // namespace
