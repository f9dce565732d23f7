// EPD line parsing: the position part, move counters, operations, capacities and
// the end of reading; the number readers; random and cut bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "tools/epd.h"
#include "test_support.h"

namespace {

// One input line and the exact text expected in each field; an empty string means that the line
// sets no such operation.
struct EpdCase {
  const char* name;
  std::string line;
  const char* position;
  const char* bm;
  const char* am;
  const char* ce;
  const char* sc;
  const char* gr;
  const char* id;
  const char* c0;
};

// Both hold just the four position fields, without counters or a trailing blank, because they are
// compared literally with the parsed position and with the output of BoardFen.
const char* const Italian = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -";
const char* const Corner = "7k/8/8/8/8/8/8/K7 w - -";

// Compares every field in every case, so text that lands in the wrong field is caught too. The
// return value is 1 even for an empty line or one whose reading ends early. Operations completed
// before the stop are kept: "bm e4; ce 30" gives bm "e4" and leaves ce empty, as the second has no
// semicolon.
TEST(ParseEpd, FieldsOfTheLine) {
  const std::string italian = Italian;
  const std::string corner = Corner;
  const EpdCase cases[] = {
      {"suite line", italian + " bm Bb5; id \"test 1\";", Italian, "Bb5", "", "", "", "", "\"test 1\"", ""},
      {"counters of a full FEN are skipped", corner + " 0 1 bm Kb1;", Corner, "Kb1", "", "", "", "", "", ""},
      {"large counters too", corner + "  12   345 ce -20;", Corner, "", "", "-20", "", "", "", ""},
      {"two best moves", corner + " bm Qg6 Rxg7;", Corner, "Qg6 Rxg7", "", "", "", "", "", ""},
      {"blank runs become one space", corner + " bm   Qg6    Rxg7  ;", Corner, "Qg6 Rxg7", "", "", "", "", "", ""},
      {"a repeated opcode overwrites", corner + " bm e4; bm d4;", Corner, "d4", "", "", "", "", "", ""},
      {"training labels", corner + " ce 35; sc -12; gr 0.5;", Corner, "", "", "35", "-12", "0.5", "", ""},
      {"unknown opcodes are ignored", corner + " acd 12; foo bar baz; am e4;", Corner, "", "e4", "", "", "", "", ""},
      {"comment with points", corner + " c0 \"Nf3=10, e4=5, d4=7\";", Corner, "", "", "", "", "", "",
       "\"Nf3=10, e4=5, d4=7\""},
      {"no operations", corner, Corner, "", "", "", "", "", "", ""},
      {"blanks only after the position", corner + "   ", Corner, "", "", "", "", "", "", ""},
      {"unterminated operation ends reading", corner + " bm e4; ce 30", Corner, "e4", "", "", "", "", "", ""},
      {"empty operation ends reading", corner + " bm e4; ; ce 30;", Corner, "e4", "", "", "", "", "", ""},
      {"line feed ends the line", corner + " ce 5;\n sc 7;", Corner, "", "", "5", "", "", "", ""},
      {"carriage return ends the line", corner + " ce 5;\r\n", Corner, "", "", "5", "", "", "", ""},
      {"fewer than four fields", "7k/8/8/8/8/8/8/K7 w", "7k/8/8/8/8/8/8/K7 w", "", "", "", "", "", "", ""},
      {"opcode without operand", corner + " bm; ce 4;", Corner, "", "", "4", "", "", "", ""},
      {"empty line", "", "", "", "", "", "", "", "", ""},
  };
  for (const EpdCase& c : cases) {
    EpdFields f;
    EXPECT_EQ(ParseEpd(c.line.c_str(), &f), 1) << c.name;
    EXPECT_STREQ(f.position, c.position) << c.name;
    EXPECT_STREQ(f.bm, c.bm) << c.name;
    EXPECT_STREQ(f.am, c.am) << c.name;
    EXPECT_STREQ(f.ce, c.ce) << c.name;
    EXPECT_STREQ(f.sc, c.sc) << c.name;
    EXPECT_STREQ(f.gr, c.gr) << c.name;
    EXPECT_STREQ(f.id, c.id) << c.name;
    EXPECT_STREQ(f.c0, c.c0) << c.name;
  }
}

TEST(ParseEpd, LongFieldsAreCutToTheirCapacity) {
  // 400 letters are more than any field can hold, so each one has to be cut with room left for its
  // terminator.
  std::string word(400, 'x');
  std::string line = std::string(Corner) + " bm " + word + "; am " + word + "; ce " + word + "; sc " + word +
                     "; gr " + word + "; id " + word + "; c0 " + word + ";";
  EpdFields f;
  ParseEpd(line.c_str(), &f);
  EXPECT_EQ(std::strlen(f.bm), 63u);
  EXPECT_EQ(std::strlen(f.am), 63u);
  EXPECT_EQ(std::strlen(f.ce), 63u);
  EXPECT_EQ(std::strlen(f.sc), 63u);
  EXPECT_EQ(std::strlen(f.gr), 15u);
  EXPECT_EQ(std::strlen(f.id), 255u);
  EXPECT_EQ(std::strlen(f.c0), 255u);

  // The cut must shorten only what is stored: the parser still has to read past all 300 digits and
  // the other three position fields to find ce. Since f is reused, this also shows that the old
  // 63-character ce is replaced.
  std::string longPosition(300, '8');
  ParseEpd((longPosition + " w - - ce 1;").c_str(), &f);
  EXPECT_EQ(std::strlen(f.position), 127u);
  EXPECT_STREQ(f.ce, "1");
}

// The length bounds the reading even without a terminating NUL.
TEST(ParseEpd, ReadsOnlyTheGivenLength) {
  std::string line = std::string(Corner) + " ce 12; sc 34;";
  EpdFields f;
  // The rest, " 34;", still lies in memory behind the cut, so a parser that ignored the length
  // would fill sc with 34.
  ParseEpd(line.data(), line.find("sc") + 2, &f);  // cut inside the second operation
  EXPECT_STREQ(f.ce, "12");
  EXPECT_STREQ(f.sc, "");
}

// Reading stops at the first character that is not a digit, so "12abc" gives 12. Numbers beyond
// the limits, even those too large for a long long, become the nearest limit: 4000 gives 3000.
// Text without a leading number is refused.
TEST(EpdNumbers, WholeNumbersAreClamped) {
  struct Case {
    const char* text;
    bool ok;
    long long value;
  };
  const Case cases[] = {
      {"42", true, 42},
      {"  -17", true, -17},
      {"+5", true, 5},
      {"12abc", true, 12},
      {"99999999999999999999999", true, 3000},
      {"-99999999999999999999999", true, -3000},
      {"4000", true, 3000},
      {"abc", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"nan", false, 0},
  };
  for (const Case& c : cases) {
    long long value = 0;
    EXPECT_EQ(ReadClampedInt(c.text, -3000, 3000, &value), c.ok) << c.text;
    // For refused text only the return value counts; the test sets no rule for what value then
    // holds.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// Words such as "nan" and "inf" are valid input for the C library's number readers, so they need
// refusing explicitly. "1e400" is written as a plain number but exceeds the range of a double.
TEST(EpdNumbers, RealNumbersMustBeFinite) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"0.5", true, 0.5}, {"1.0", true, 1.0}, {"0", true, 0.0},      {" -2.5", true, -2.5},
      {"nan", false, 0},  {"NaN", false, 0},  {"inf", false, 0},     {"-infinity", false, 0},
      {"1e400", false, 0}, {"x", false, 0},   {"", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects -7, so a reader that reports success without storing a number fails the
    // comparison.
    double value = -7;
    EXPECT_EQ(ReadFiniteReal(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
  }
}

// A refused position must leave the board untouched, so each case starts from Corner and reads it
// back afterwards. In the last full board the rook on h1 attacks the king on h8 while White is to
// move, which means Black's king could be captured.
TEST(EpdPosition, BoardsTheSearchCannotHoldAreRefused) {
  struct Case {
    const char* fen;
    bool playable;
  };
  const Case cases[] = {
      {Italian, true},
      {"8/8/8/8/8/8/8/8 w - -", false},                  // no kings
      {"7k/8/8/8/8/8/8/8 w - -", false},                 // no white king
      {"kk6/8/8/8/8/8/8/K7 w - -", false},               // two black kings
      {"P6k/8/8/8/8/8/8/K7 w - -", false},               // pawn on the last rank
      {"7k/8/8/8/8/8/8/K6R w - -", false},               // side not to move in check
      {"", false},
      {"garbage", false},
  };
  for (const Case& c : cases) {
    // A new board per case keeps one case from affecting the next; the boards stay allocated until
    // FreeTestBoards.
    Position* p = NewBoard(Corner);
    EXPECT_EQ(SetUpEpdPosition(p, c.fen), c.playable) << c.fen;
    if (!c.playable) {
      EXPECT_EQ(BoardFen(p), Corner) << "the board must stay as it was: " << c.fen;
    }
  }
}

// Random bytes, cut lines and lines of separators: the parser must stay inside
// its input and leave every field terminated.
TEST(ParseEpdFuzz, RandomAndCutInputNeverBreaksTheFields) {
  // The fixed seed repeats the same inputs on every run, so a failure can be reproduced.
  std::mt19937 random(20261219);
  const std::string seeds[] = {
      std::string(Italian) + " bm Bb5; id \"test 1\"; c0 \"Bb5=10, d4=5\";",
      std::string(Corner) + " 0 1 ce 12; sc -3; gr 0.5;",
      ";;;;    ; ; bm ;; ce",
  };
  // A length below the array's size shows that the terminator lies inside the field.
  auto check = [](const char* data, size_t size) {
    EpdFields f;
    ParseEpd(data, size, &f);
    EXPECT_LT(std::strlen(f.position), sizeof f.position);
    EXPECT_LT(std::strlen(f.bm), sizeof f.bm);
    EXPECT_LT(std::strlen(f.am), sizeof f.am);
    EXPECT_LT(std::strlen(f.ce), sizeof f.ce);
    EXPECT_LT(std::strlen(f.sc), sizeof f.sc);
    EXPECT_LT(std::strlen(f.gr), sizeof f.gr);
    EXPECT_LT(std::strlen(f.id), sizeof f.id);
    EXPECT_LT(std::strlen(f.c0), sizeof f.c0);
  };
  // Cuts at every length, from nothing up to the whole seed, so the input ends once inside each
  // opcode, operand and quoted text.
  for (const std::string& seed : seeds)
    for (size_t cut = 0; cut <= seed.size(); ++cut) {
      std::string piece = seed.substr(0, cut);  // exact size, no terminator used
      check(piece.data(), piece.size());
    }
  const char alphabet[] = "; \t\"=,abcdefgh12345678/KQkqw-bmcesgrid0\n\r";
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 699 bytes, enough to overfill even the 255-character fields.
    std::string bytes(random() % 700, '\0');
    bool text = round % 2 == 0;
    // Even rounds draw from characters common in EPD lines, which gets them deeper into the
    // operations; odd rounds use any byte, NUL included. The "- 1" leaves out the alphabet's own
    // terminator.
    for (char& c : bytes)
      c = text ? alphabet[random() % (sizeof alphabet - 1)] : static_cast<char>(random() & 0xFF);
    check(bytes.data(), bytes.size());
  }
}

}  // namespace
