// Writing moves as text and parsing text back into moves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/notation.h"
#include "base/settings.h"
#include "search/thread.h"
#include "test_support.h"

namespace {


// "e2e4" plus flags; nullptr stands for no move.
Move MoveOf(const char* squares, uint16_t flags = 0) {
  // A null `squares` wins over `flags`: the result is MOVE_NONE whatever flag is passed. The parse
  // table relies on this to mark refused text with a null move.
  if (!squares) return MOVE_NONE;
  // The text must hold four characters, since the second square is read from offset 2: in "e2e4"
  // that is "e4". Promotion and castling are not worked out from the squares, so the caller has to
  // pass the flag.
  return EncodeMove(Sq(squares), Sq(squares + 2), flags);
}

// Puts back the two settings the notation reads.
struct NotationModes {
  // Writes the global Settings, so an instance must be alive while the notation code under test
  // runs.
  NotationModes(int uciMode, int chess960) {
    Settings.uciMode = static_cast<uint8_t>(uciMode);
    Settings.UCI_Chess960 = static_cast<uint8_t>(chess960);
  }
  // Sets the fixed values uciMode 1 and UCI_Chess960 0, not the ones found at construction.
  // Running at scope exit keeps one test's modes out of the next, but an inner instance would also
  // wipe out the modes of an outer one.
  ~NotationModes() {
    Settings.uciMode = 1;
    Settings.UCI_Chess960 = 0;
  }
};

// No piece stands between the kings and their rooks and no line of attack crosses a king's path,
// so both castlings are legal at once for the side to move.
const char CASTLING[] = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
const char CASTLING_BLACK[] = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1";
// The black king on a6 is out of reach of a queen, rook, bishop or knight appearing on e8 or d8,
// so no check mark enters the expected forms.
const char PROMOTION[] = "3r4/4P3/k7/8/8/8/8/4K3 w - - 0 1";        // e7 pawn, d8 rook to take
const char PROMOTION_BLACK[] = "7k/8/8/8/8/8/3p4/K3R3 b - - 0 1";   // d2 pawn, e1 rook to take
const char KNIGHTS[] = "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1";         // b1 and f3 both reach d2
// The black bishop on d5 looks through e4, f3 and g2 at h1. The f3 knight therefore has no legal
// move, yet it still forces b1 to d2 to be written "Nbd2".
const char PINNED_KNIGHT[] = "4k3/8/8/3b4/8/5N2/8/1N5K w - - 0 1";  // f3 pinned to h1
const char ROOKS[] = "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1";             // a1 and a5 both reach a3
const char PAWN_CAPTURE[] = "4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1";
const char EN_PASSANT[] = "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1";
const char TWO_PAWNS[] = "4k3/3p4/4P3/3p4/4P3/8/8/4K3 w - - 0 1";  // e4xd5 and e6xd7 are both "ed"
// The black rook on e7 pins the e2 bishop to the king on e1. A bishop move has to leave the
// e-file, so each one is illegal, while the king itself may step to d2.
const char PINNED_BISHOP[] = "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1";

// One text and the move it should give in `fen`. The flags are part of the expected move: castling
// from e1 to g1 must come back with FLAG_CASTLE_KING, not as a plain king move between the same
// squares.
struct ParseCase {
  const char* fen;
  const char* text;
  const char* move;  // expected squares, nullptr when the text must not parse
  uint16_t flags;
};

// Each row is run under four mode combinations, so a row may only state what holds in all of them.
// That is why "e1g1" and "e1h1" both expect king-side castling, and "e7e8q" and "e7e8=Q" the same
// promotion. Many refused rows sit beside an accepted near miss, such as "ed5" next to "ed" and
// "exd5".
const ParseCase ParseCases[] = {
    {StartFen, "e4", "e2e4", 0},
    {StartFen, "e2e4", "e2e4", 0},
    {StartFen, "e4+", "e2e4", 0},
    {StartFen, "e2e4+", "e2e4", 0},
    {StartFen, "Nf3", "g1f3", 0},
    {StartFen, "g1f3", "g1f3", 0},
    {StartFen, "Nc3", "b1c3", 0},
    {StartFen, "e5", nullptr, 0},
    {StartFen, "e2e5", nullptr, 0},
    {StartFen, "e7e5", nullptr, 0},  // not the side to move
    {StartFen, "Ke2", nullptr, 0},
    {StartFen, "Nf6", nullptr, 0},
    {StartFen, "xyz", nullptr, 0},
    {StartFen, "", nullptr, 0},
    {StartFen, "e4#", nullptr, 0},  // only "+" is cut here
    {StartFen, "e4!", nullptr, 0},

    {CASTLING, "O-O", "e1g1", FLAG_CASTLE_KING},
    {CASTLING, "0-0", "e1g1", FLAG_CASTLE_KING},
    {CASTLING, "o-o", "e1g1", FLAG_CASTLE_KING},
    {CASTLING, "O-O+", "e1g1", FLAG_CASTLE_KING},
    {CASTLING, "e1g1", "e1g1", FLAG_CASTLE_KING},
    {CASTLING, "e1h1", "e1g1", FLAG_CASTLE_KING},
    {CASTLING, "O-O-O", "e1c1", FLAG_CASTLE_QUEEN},
    {CASTLING, "0-0-0", "e1c1", FLAG_CASTLE_QUEEN},
    {CASTLING, "o-o-o", "e1c1", FLAG_CASTLE_QUEEN},
    {CASTLING, "e1c1", "e1c1", FLAG_CASTLE_QUEEN},
    {CASTLING, "e1a1", "e1c1", FLAG_CASTLE_QUEEN},
    {CASTLING, "Kf1", "e1f1", 0},
    {CASTLING, "Rb1", "a1b1", 0},
    {CASTLING_BLACK, "O-O", "e8g8", FLAG_CASTLE_KING},
    {CASTLING_BLACK, "e8h8", "e8g8", FLAG_CASTLE_KING},
    {CASTLING_BLACK, "O-O-O", "e8c8", FLAG_CASTLE_QUEEN},
    {CASTLING_BLACK, "e8a8", "e8c8", FLAG_CASTLE_QUEEN},

    {PROMOTION, "e7e8q", "e7e8", FLAG_QUEEN},
    {PROMOTION, "e7e8Q", "e7e8", FLAG_QUEEN},
    {PROMOTION, "e7e8=Q", "e7e8", FLAG_QUEEN},
    {PROMOTION, "e8Q", "e7e8", FLAG_QUEEN},
    {PROMOTION, "e8=Q", "e7e8", FLAG_QUEEN},
    {PROMOTION, "e8q", "e7e8", FLAG_QUEEN},
    {PROMOTION, "e8=q", "e7e8", FLAG_QUEEN},
    {PROMOTION, "e7e8n", "e7e8", FLAG_KNIGHT},
    {PROMOTION, "e8=N", "e7e8", FLAG_KNIGHT},
    {PROMOTION, "e8n", "e7e8", FLAG_KNIGHT},
    {PROMOTION, "e7e8b", "e7e8", FLAG_BISHOP},
    {PROMOTION, "e8=B", "e7e8", FLAG_BISHOP},
    {PROMOTION, "e7e8r", "e7e8", FLAG_ROOK},
    {PROMOTION, "e8=R", "e7e8", FLAG_ROOK},
    {PROMOTION, "e8R", "e7e8", FLAG_ROOK},
    {PROMOTION, "exd8=Q", "e7d8", FLAG_QUEEN},
    {PROMOTION, "exd8q", "e7d8", FLAG_QUEEN},
    {PROMOTION, "ed=Q", "e7d8", FLAG_QUEEN},
    {PROMOTION, "edq", "e7d8", FLAG_QUEEN},
    {PROMOTION, "e7d8q", "e7d8", FLAG_QUEEN},
    {PROMOTION, "exd8=N", "e7d8", FLAG_KNIGHT},
    {PROMOTION, "ed=N", "e7d8", FLAG_KNIGHT},
    {PROMOTION, "e7d8n", "e7d8", FLAG_KNIGHT},
    {PROMOTION, "ed=B", "e7d8", FLAG_BISHOP},
    {PROMOTION, "exd8=R", "e7d8", FLAG_ROOK},
    {PROMOTION, "e8", nullptr, 0},  // a promotion needs its piece
    {PROMOTION, "e7e8", nullptr, 0},
    {PROMOTION, "e7e8k", nullptr, 0},
    {PROMOTION, "exd8", nullptr, 0},
    {PROMOTION_BLACK, "d1=Q", "d2d1", FLAG_QUEEN},
    {PROMOTION_BLACK, "d2d1q", "d2d1", FLAG_QUEEN},
    {PROMOTION_BLACK, "dxe1=N", "d2e1", FLAG_KNIGHT},
    {PROMOTION_BLACK, "de=N", "d2e1", FLAG_KNIGHT},
    {PROMOTION_BLACK, "d2e1n", "d2e1", FLAG_KNIGHT},

    {KNIGHTS, "Nd2", nullptr, 0},
    {KNIGHTS, "Nbd2", "b1d2", 0},
    {KNIGHTS, "N1d2", "b1d2", 0},
    {KNIGHTS, "b1d2", "b1d2", 0},
    {KNIGHTS, "Nfd2", "f3d2", 0},
    {KNIGHTS, "N3d2", "f3d2", 0},
    {KNIGHTS, "f3d2", "f3d2", 0},
    {KNIGHTS, "Nc3", "b1c3", 0},
    {KNIGHTS, "Ne5", "f3e5", 0},
    {PINNED_KNIGHT, "Nd2", nullptr, 0},  // disambiguation ignores the pin
    {PINNED_KNIGHT, "Nbd2", "b1d2", 0},
    {PINNED_KNIGHT, "Nfd2", nullptr, 0},
    {PINNED_KNIGHT, "f3d2", nullptr, 0},
    {ROOKS, "Ra3", nullptr, 0},
    {ROOKS, "R1a3", "a1a3", 0},
    {ROOKS, "R5a3", "a5a3", 0},
    {ROOKS, "a1a3", "a1a3", 0},
    {ROOKS, "Rb1", "a1b1", 0},

    {PAWN_CAPTURE, "exd5", "e4d5", 0},
    {PAWN_CAPTURE, "ed", "e4d5", 0},
    {PAWN_CAPTURE, "e4d5", "e4d5", 0},
    {PAWN_CAPTURE, "e5", "e4e5", 0},
    {PAWN_CAPTURE, "ed5", nullptr, 0},
    {PAWN_CAPTURE, "d5", nullptr, 0},
    {EN_PASSANT, "exd6", "e5d6", 0},
    {EN_PASSANT, "ed", "e5d6", 0},
    {EN_PASSANT, "e5d6", "e5d6", 0},
    {EN_PASSANT, "e6", "e5e6", 0},
    {TWO_PAWNS, "exd5", "e4d5", 0},
    {TWO_PAWNS, "exd7", "e6d7", 0},
    {TWO_PAWNS, "e6d7", "e6d7", 0},

    {PINNED_BISHOP, "Bd3", nullptr, 0},
    {PINNED_BISHOP, "e2d3", nullptr, 0},
    {PINNED_BISHOP, "Kd2", "e1d2", 0},
};

// The forms a move is written in must not change what parses, in either mode.
TEST(MoveNotation, ParsesEveryFormInEveryMode) {
  for (const ParseCase& c : ParseCases) {
    Position* p = NewBoard(c.fen);
    // Taken once before the four mode runs, which share this position. Parsing may try moves on
    // the board, but it has to leave placement, side, castling and en passant as they were.
    std::string before = BoardFen(p);
    for (int uciMode = 0; uciMode <= 1; ++uciMode) {
      for (int chess960 = 0; chess960 <= 1; ++chess960) {
        // Lives for one pass of the inner loop, so the modes are back at their defaults before the
        // next combination is set.
        NotationModes modes(uciMode, chess960);
        // Starts as junk so that a parser which returns 0 without writing its output is caught:
        // refused text must store MOVE_NONE.
        Move move = 0x1234;
        int result = ParseMoveOn(p, c.text, &move);
        SCOPED_TRACE(std::string(c.fen) + " \"" + c.text + "\" uciMode " + std::to_string(uciMode) +
                     " chess960 " + std::to_string(chess960));
        EXPECT_EQ(result, c.move ? 1 : 0);
        // Covers both outcomes, because MoveOf turns the null move of a refused row into
        // MOVE_NONE.
        EXPECT_EQ(move, MoveOf(c.move, c.flags));
        EXPECT_EQ(BoardFen(p), before);
      }
    }
  }
}

struct AmbiguousCase {
  const char* fen;
  const char* text;
};

TEST(MoveNotation, AmbiguousTextIsReportedAndRefused) {
  // Text is ambiguous when it equals a form of more than one legal move. Both rooks stand on the
  // a-file, so each has "Raa3" as its file form; "R1a3" or "R5a3" would tell them apart.
  const AmbiguousCase cases[] = {
      {TWO_PAWNS, "ed"},  // e4xd5 and e6xd7
      {ROOKS, "Raa3"},    // the file form of both rooks
  };
  for (const AmbiguousCase& c : cases) {
    Position* p = NewBoard(c.fen);
    Move move = 0x1234;
    // The capture is closed before the expectations run. Otherwise a failure message would land in
    // the captured text, and gtest allows only one stdout capture at a time.
    testing::internal::CaptureStdout();
    int result = ParseMoveOn(p, c.text, &move);
    std::string printed = testing::internal::GetCapturedStdout();
    SCOPED_TRACE(c.text);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(move, MOVE_NONE);
    EXPECT_EQ(printed, "ambiguous move\n");
  }
}

// "Nd2" fits two knights but is not reported as ambiguous. The forms of those moves are "Nbd2",
// "N1d2", "Nfd2" and "N3d2", so the bare text equals none of them and is refused silently.
TEST(MoveNotation, NoMatchPrintsNothing) {
  Position* p = NewBoard(KNIGHTS);
  Move move = 0x1234;
  testing::internal::CaptureStdout();
  int result = ParseMoveOn(p, "Nd2", &move);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(move, MOVE_NONE);
}

TEST(MoveNotation, ParseMoveReadsTheGamePosition) {
  // ParseMove takes no position argument and reads the one in gameThread, so that one has to be
  // set up first.
  ReadFen(&gameThread->position, StartFen);
  char text[] = "e4+";
  Move move = 0;
  EXPECT_EQ(ParseMove(text, &move), 1);
  EXPECT_EQ(move, MoveOf("e2e4"));
  char knight[] = "Nf3";
  EXPECT_EQ(ParseMove(knight, &move), 1);
  EXPECT_EQ(move, MoveOf("g1f3"));
  char bad[] = "Nf6";
  // `move` still holds Nf3 from the call before, so this also shows that a refused text clears an
  // older result.
  EXPECT_EQ(ParseMove(bad, &move), 0);
  EXPECT_EQ(move, MOVE_NONE);
}

// One move with the two settings it is written under and the text expected from both writers.
struct CoordCase {
  const char* fen;
  const char* move;
  uint16_t flags;
  int uciMode;
  int chess960;
  const char* expected;
};

TEST(MoveNotation, CoordinateForm) {
  // The settings act separately. uciMode picks the promotion suffix, "e7e8q" at 1 and "e7e8=Q" at
  // 0. UCI_Chess960 makes castling name the rook's square, so e1g1 becomes "e1h1", and it does so
  // with uciMode 0 as well. No check mark is written here: d2d1q attacks the king on a1 and still
  // has no "+".
  const CoordCase cases[] = {
      {StartFen, "e2e4", 0, 1, 0, "e2e4"},
      {StartFen, "e2e4", 0, 0, 0, "e2e4"},
      {PROMOTION, "e7e8", FLAG_QUEEN, 1, 0, "e7e8q"},
      {PROMOTION, "e7e8", FLAG_KNIGHT, 1, 0, "e7e8n"},
      {PROMOTION, "e7e8", FLAG_BISHOP, 1, 0, "e7e8b"},
      {PROMOTION, "e7d8", FLAG_ROOK, 1, 0, "e7d8r"},
      {PROMOTION, "e7e8", FLAG_QUEEN, 0, 0, "e7e8=Q"},
      {PROMOTION, "e7e8", FLAG_KNIGHT, 0, 0, "e7e8=N"},
      {PROMOTION, "e7e8", FLAG_BISHOP, 0, 0, "e7e8=B"},
      {PROMOTION, "e7d8", FLAG_ROOK, 0, 0, "e7d8=R"},
      {PROMOTION, "e7e8", FLAG_QUEEN, 1, 1, "e7e8q"},
      {PROMOTION_BLACK, "d2d1", FLAG_QUEEN, 1, 0, "d2d1q"},
      {PROMOTION_BLACK, "d2e1", FLAG_KNIGHT, 0, 0, "d2e1=N"},
      {CASTLING, "e1g1", FLAG_CASTLE_KING, 1, 0, "e1g1"},
      {CASTLING, "e1g1", FLAG_CASTLE_KING, 1, 1, "e1h1"},
      {CASTLING, "e1g1", FLAG_CASTLE_KING, 0, 1, "e1h1"},
      {CASTLING, "e1c1", FLAG_CASTLE_QUEEN, 1, 0, "e1c1"},
      {CASTLING, "e1c1", FLAG_CASTLE_QUEEN, 1, 1, "e1a1"},
      {CASTLING_BLACK, "e8g8", FLAG_CASTLE_KING, 1, 0, "e8g8"},
      {CASTLING_BLACK, "e8g8", FLAG_CASTLE_KING, 1, 1, "e8h8"},
      {CASTLING_BLACK, "e8c8", FLAG_CASTLE_QUEEN, 1, 1, "e8a8"},
  };
  for (const CoordCase& c : cases) {
    NotationModes modes(c.uciMode, c.chess960);
    Position* p = NewBoard(c.fen);
    Move m = MoveOf(c.move, c.flags);
    // The "?" makes a writer that leaves its buffer untouched fail the comparison.
    char coord[MOVE_TEXT_SIZE] = "?", text[MOVE_TEXT_SIZE] = "?";
    MoveToCoord(p, p->sideToMove, m, coord);
    MoveToText(p, p->sideToMove, m, text);
    SCOPED_TRACE(c.expected);
    EXPECT_STREQ(coord, c.expected);
    EXPECT_STREQ(text, c.expected);
  }
}

TEST(MoveNotation, NoMoveIsWrittenAsNull) {
  Position* p = NewBoard(StartFen);
  for (int uciMode = 0; uciMode <= 1; ++uciMode) {
    NotationModes modes(uciMode, 0);
    char text[MOVE_TEXT_SIZE] = "?";
    MoveToText(p, WHITE, MOVE_NONE, text);
    EXPECT_STREQ(text, "null");
    char coord[MOVE_TEXT_SIZE], san[MOVE_TEXT_SIZE], fileForm[MOVE_TEXT_SIZE], rankForm[MOVE_TEXT_SIZE];
    MoveForms(p, MOVE_NONE, coord, san, fileForm, rankForm);
    // Only the coordinate form is compared. The other three buffers start uninitialised, and the
    // test does not read them.
    EXPECT_STREQ(coord, "null");
  }
}

// One move and the four texts MoveForms writes for it. An empty string means that the form must be
// written as empty, not left alone.
struct FormsCase {
  const char* fen;
  const char* move;
  uint16_t flags;
  const char* coord;
  const char* san;
  const char* fileForm;
  const char* rankForm;
};

const char ROOK_CHECK[] = "4k3/8/8/8/8/8/8/R3K3 w - - 0 1";
// The knight leaves the e-file and opens the rook on e1 towards e8. From c3 it does not attack the
// king itself, so the "+" can only come from the discovered check.
const char DISCOVERED_CHECK[] = "4k3/8/8/8/8/8/4N3/4R1K1 w - - 0 1";
// A queen on e8 checks the king on a8 along the rank, a knight there does not, so one pawn push
// gives a row with "+" and one without.
const char PROMOTION_CHECK[] = "k7/4P3/8/8/8/8/8/4K3 w - - 0 1";
const char KNIGHT_TAKES[] = "4k3/8/8/3p4/5N2/8/8/4K3 w - - 0 1";
const char CASTLED_ROOK_CHECKS[] = "5k2/8/8/8/8/8/8/4K2R w K - 0 1";  // the rook lands on f1

TEST(MoveNotation, AllFourForms) {
  // The file and rank forms name the origin even when it is not needed: Nf3 also yields "Ngf3" and
  // "N1f3". Pawns use the file form for short texts such as "ed" or "=Q" and leave the rank form
  // empty apart from a "+". Castling puts "O-O" in the file form and king-to-rook-square in the
  // rank form, and has no "+" even when the rook gives check.
  const FormsCase cases[] = {
      {StartFen, "e2e4", 0, "e2e4", "e4", "", ""},
      {StartFen, "g1f3", 0, "g1f3", "Nf3", "Ngf3", "N1f3"},
      {KNIGHTS, "b1d2", 0, "b1d2", "Nbd2", "Nbd2", "N1d2"},
      {KNIGHTS, "f3d2", 0, "f3d2", "Nfd2", "Nfd2", "N3d2"},
      {KNIGHTS, "b1c3", 0, "b1c3", "Nc3", "Nbc3", "N1c3"},
      {PINNED_KNIGHT, "b1d2", 0, "b1d2", "Nbd2", "Nbd2", "N1d2"},
      {ROOKS, "a1a3", 0, "a1a3", "R1a3", "Raa3", "R1a3"},
      {ROOKS, "a5a3", 0, "a5a3", "R5a3", "Raa3", "R5a3"},
      {KNIGHT_TAKES, "f4d5", 0, "f4d5", "Nxd5", "Nfxd5", "N4xd5"},
      {PAWN_CAPTURE, "e4d5", 0, "e4d5", "exd5", "ed", ""},
      {EN_PASSANT, "e5d6", 0, "e5d6", "exd6", "ed", ""},
      {PROMOTION, "e7e8", FLAG_QUEEN, "e7e8=Q", "e8=Q", "=Q", ""},
      {PROMOTION, "e7d8", FLAG_KNIGHT, "e7d8=N", "exd8=N", "ed=N", ""},
      {PROMOTION, "e7d8", FLAG_QUEEN, "e7d8=Q", "exd8=Q", "ed=Q", ""},
      {ROOK_CHECK, "a1a8", 0, "a1a8+", "Ra8+", "Raa8+", "R1a8+"},
      {DISCOVERED_CHECK, "e2c3", 0, "e2c3+", "Nc3+", "Nec3+", "N2c3+"},
      {PROMOTION_CHECK, "e7e8", FLAG_QUEEN, "e7e8=Q+", "e8=Q+", "=Q+", "+"},
      {PROMOTION_CHECK, "e7e8", FLAG_KNIGHT, "e7e8=N", "e8=N", "=N", ""},
      {CASTLING, "e1g1", FLAG_CASTLE_KING, "e1g1", "o-o", "O-O", "e1h1"},
      {CASTLING, "e1c1", FLAG_CASTLE_QUEEN, "e1c1", "o-o-o", "O-O-O", "e1a1"},
      {CASTLING_BLACK, "e8g8", FLAG_CASTLE_KING, "e8g8", "o-o", "O-O", "e8h8"},
      {CASTLED_ROOK_CHECKS, "e1g1", FLAG_CASTLE_KING, "e1g1", "o-o", "O-O", "e1h1"},
  };
  // uciMode is 1, yet the coordinate form from MoveForms carries "=Q" and "+", unlike the text
  // MoveToCoord writes in that mode.
  NotationModes modes(1, 0);
  for (const FormsCase& c : cases) {
    Position* p = NewBoard(c.fen);
    char coord[MOVE_TEXT_SIZE], san[MOVE_TEXT_SIZE], fileForm[MOVE_TEXT_SIZE], rankForm[MOVE_TEXT_SIZE];
    // The junk makes the empty expectations count: a form that does not apply has to be
    // overwritten with an empty string.
    std::strcpy(fileForm, "junk");
    std::strcpy(rankForm, "junk");
    MoveForms(p, MoveOf(c.move, c.flags), coord, san, fileForm, rankForm);
    SCOPED_TRACE(std::string(c.fen) + " " + c.move);
    EXPECT_STREQ(coord, c.coord);
    EXPECT_STREQ(san, c.san);
    EXPECT_STREQ(fileForm, c.fileForm);
    EXPECT_STREQ(rankForm, c.rankForm);
  }
}

TEST(MoveNotation, CastlingFormsInChess960Mode) {
  NotationModes modes(1, 1);
  // Compared with the standard mode, the coordinate and rank forms trade places: "e1h1" comes
  // first and "e1g1" last. Both spellings thus stay among the forms, which fits the parse table
  // accepting either in both modes.
  const FormsCase cases[] = {
      {CASTLING, "e1g1", FLAG_CASTLE_KING, "e1h1", "o-o", "O-O", "e1g1"},
      {CASTLING, "e1c1", FLAG_CASTLE_QUEEN, "e1a1", "o-o-o", "O-O-O", "e1c1"},
      {CASTLING_BLACK, "e8c8", FLAG_CASTLE_QUEEN, "e8a8", "o-o-o", "O-O-O", "e8c8"},
  };
  for (const FormsCase& c : cases) {
    Position* p = NewBoard(c.fen);
    char coord[MOVE_TEXT_SIZE], san[MOVE_TEXT_SIZE], fileForm[MOVE_TEXT_SIZE], rankForm[MOVE_TEXT_SIZE];
    MoveForms(p, MoveOf(c.move, c.flags), coord, san, fileForm, rankForm);
    SCOPED_TRACE(c.move);
    EXPECT_STREQ(coord, c.coord);
    EXPECT_STREQ(san, c.san);
    EXPECT_STREQ(fileForm, c.fileForm);
    EXPECT_STREQ(rankForm, c.rankForm);
  }
}

}  // namespace
