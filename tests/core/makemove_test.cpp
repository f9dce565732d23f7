// Making and taking back moves: incremental keys against keys from scratch,
// exact restoration on unmake, castling rights, the rule-50 counter, null moves
// and the key table.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/makemove.h"
#include "core/movegen.h"
#include "core/zobrist.h"
#include "search/thread.h"
#include "test_support.h"

namespace {





// Keys, bitboards, material and king squares agree with the square array.
void ExpectConsistent(const Position* p, const std::string& where) {
  EXPECT_EQ(p->key, KeyFromScratch(p)) << where;
  EXPECT_EQ(p->pawnKey, PawnKeyFromScratch(p)) << where;
  // The expected values are rebuilt from the square array alone and then compared with the copies
  // that moves keep up to date. Index 0 of a colour holds the union of its pieces, and each higher
  // index holds one piece type.
  Bitboard pieces[2][8] = {};
  int32_t material[2] = {0, 0};
  for (int s = 0; s < 64; ++s) {
    int code = p->squares[s];
    if (!code) continue;
    pieces[ColourOf(code)][TypeOf(code)] |= Bit(s);
    pieces[ColourOf(code)][0] |= Bit(s);
    material[ColourOf(code)] += MaterialIncrement[TypeOf(code)];
  }
  EXPECT_EQ(p->squares[64], 0) << where;
  for (int c = 0; c < 2; ++c) {
    for (int t = 0; t < 7; ++t) EXPECT_EQ(p->pieces[c][t], pieces[c][t]) << where << " colour " << c << " type " << t;
    EXPECT_EQ(p->material[c], material[c]) << where << " colour " << c;
    EXPECT_EQ(p->kingSquare[c], LowestSquare(pieces[c][KING])) << where << " colour " << c;
  }
}

// A position together with its history counters.
struct Snapshot {
  // The position is copied by value, but its history is a pointer, so the copy would show the
  // counters as they stand at comparison time. That is why the three history values are stored
  // beside it.
  Position position;
  int16_t historyCount;
  int16_t ply;
  Move lastMove;
};

Snapshot Take(const Position* p) { return {*p, p->history->count, p->history->ply, p->history->lastMove}; }

// memcmp treats arrays and single values alike, so one macro serves both. It expects snapshots
// named a and b and a string named where in the calling function, and it puts the field's name
// into the failure message.
#define EXPECT_SAME_FIELD(field) \
  EXPECT_EQ(0, std::memcmp(&a.position.field, &b.position.field, sizeof a.position.field)) << where << ": " #field

// Fields are compared one at a time, so a failure names the field that was not restored and
// padding between members cannot cause a false difference. A new Position field that UnmakeMove
// has to restore needs a line here.
void ExpectSame(const Snapshot& a, const Snapshot& b, const std::string& where) {
  EXPECT_SAME_FIELD(history);
  EXPECT_SAME_FIELD(squares);
  EXPECT_SAME_FIELD(pieces);
  EXPECT_SAME_FIELD(touched);
  EXPECT_SAME_FIELD(castleMask);
  EXPECT_SAME_FIELD(castlePath);
  EXPECT_SAME_FIELD(key);
  EXPECT_SAME_FIELD(pawnKey);
  EXPECT_SAME_FIELD(material);
  EXPECT_SAME_FIELD(castleRook);
  EXPECT_SAME_FIELD(kingSquare);
  EXPECT_SAME_FIELD(sideToMove);
  EXPECT_SAME_FIELD(epSquare);
  EXPECT_SAME_FIELD(castlingRights);
  EXPECT_SAME_FIELD(rule50);
  EXPECT_EQ(a.historyCount, b.historyCount) << where << ": historyCount";
  EXPECT_EQ(a.ply, b.ply) << where << ": ply";
  EXPECT_EQ(a.lastMove, b.lastMove) << where << ": lastMove";
}

// Returns the part of each line in front of its first semicolon and skips lines without one. A
// file that cannot be opened yields an empty list, so the caller has to check the size.
std::vector<std::string> SuiteFens(const std::string& dir, const char* file) {
  std::vector<std::string> fens;
  std::ifstream in(dir + "/testdata/perft/" + file);
  std::string line;
  while (std::getline(in, line)) {
    size_t semicolon = line.find(';');
    if (semicolon != std::string::npos) fens.push_back(line.substr(0, semicolon));
  }
  return fens;
}

// The generators are chained: each writes from the end pointer that the one before returned. Their
// moves may still leave the king attacked, so IsLegal filters them. The result is a separate
// vector, which stays valid when the buffer is written again.
std::vector<Move> LegalMoves(Position* p, MoveEntry* list) {
  int side = p->sideToMove;
  MoveEntry* end = GenerateCaptures(p, side, list, NO_SQUARE);
  end = GeneratePromotions(p, side, 1, end);
  end = GenerateSeventhRankPushes(p, side, end);
  end = GenerateQuiets(p, side, end, NO_SQUARE);
  std::vector<Move> moves;
  for (MoveEntry* e = list; e != end; ++e)
    if (IsLegal(p, side, e->move)) moves.push_back(e->move);
  return moves;
}

// Call this before the move is made, since the board text has to be that of the position being
// left. The flags are printed as a number because their meaning depends on the piece that moves.
std::string Describe(const Position* p, Move m) {
  return BoardFen(p) + " move " + SquareNames[MoveFrom(m)] + SquareNames[MoveTo(m)] + " flags " +
         std::to_string(m & MOVE_FLAGS);
}

}  // namespace

// Every legal move of every position on random walks from the suite positions:
// keys after the move equal the keys from scratch, and the move is taken back exactly.
TEST(MakeMove, RandomGamesKeepKeysAndUndoExactly) {
  REQUIRE_SHARED_DATA(dir);
  std::vector<std::string> fens;
  for (const std::string& fen : SuiteFens(dir, "standard.epd")) fens.push_back(fen);
  std::vector<std::string> fischer = SuiteFens(dir, "fischer.epd");
  for (size_t i = 0; i < fischer.size(); i += 12) fens.push_back(fischer[i]);
  // A missing or shortened suite file would otherwise let the test pass after looking at little or
  // nothing.
  ASSERT_GT(fens.size(), 150u);

  // The seed is fixed and the raw output is reduced with a plain modulo below, so the walks repeat
  // from run to run and a failure can be reproduced.
  std::mt19937 rng(20240611);
  constexpr int PLIES = 8;
  int made = 0, castlings = 0, enPassants = 0, promotions = 0, captures = 0;
  for (const std::string& fen : fens) {
    Position* p = NewBoard(fen.c_str());
    ExpectConsistent(p, "set-up of " + fen);
    std::vector<Snapshot> before;
    for (int ply = 0; ply < PLIES; ++ply) {
      std::vector<Move> moves = LegalMoves(p, ThreadOf(p)->moveBuffer);
      if (moves.empty()) break;
      Snapshot start = Take(p);
      for (Move m : moves) {
        int from = MoveFrom(m), to = MoveTo(m);
        int mover = TypeOf(p->squares[from]);
        bool castling = mover == KING && (m & CASTLE_FLAGS);
        castlings += castling;
        // A pawn landing here must be capturing, because the enemy pawn that just made the double
        // step stands on the square a push would have to start from. The destination is empty, so
        // the move is not counted under captures.
        enPassants += mover == PAWN && to == p->epSquare;
        promotions += mover == PAWN && (m & MOVE_FLAGS) != 0;
        // A castling king may end on its own rook's square or stay where it is, so an occupied
        // destination is no capture there.
        captures += !castling && p->squares[to] != 0;
        std::string what = Describe(p, m);

        MakeMove(p, m);
        ++made;
        ExpectConsistent(p, "after " + what);
        EXPECT_EQ(p->history->count, start.historyCount + 1) << what;
        EXPECT_EQ(p->history->ply, start.ply + 1) << what;
        EXPECT_EQ(p->history->lastMove, m) << what;
        Snapshot after = Take(p);
        UnmakeMove(p);
        ExpectSame(Take(p), start, "unmake of " + what);

        // The same castling given as king takes own rook ends in the same position.
        if (castling) {
          // The move has been taken back by now, so sideToMove is again the castling side and
          // picks the right rook.
          int rook = p->castleRook[CastleIndex(p->sideToMove, m)];
          MakeMove(p, EncodeMove(from, rook, m & CASTLE_FLAGS));
          ExpectSame(Take(p), after, "king-to-rook form of " + what);
          UnmakeMove(p);
          ExpectSame(Take(p), start, "unmake of the king-to-rook form of " + what);
        }
      }
      // One snapshot is kept for each ply actually played. The trial moves above were all undone,
      // so start still describes the board at this point.
      before.push_back(start);
      MakeMove(p, moves[rng() % moves.size()]);
    }
    // Taking the whole walk back passes through every earlier state again.
    while (!before.empty()) {
      UnmakeMove(p);
      // After a full walk the first step back must match the snapshot from before the eighth move,
      // reported as ply 8. The last step must match the set-up position, reported as ply 1.
      ExpectSame(Take(p), before.back(), "walk back to ply " + std::to_string(before.size()) + " of " + fen);
      before.pop_back();
    }
    if (HasFailure()) break;  // one position's report is enough
  }
  // These floors prove coverage: if the generators stopped producing en-passant captures, for
  // example, the loops above would still pass.
  EXPECT_GT(made, 10000);
  EXPECT_GT(castlings, 0);
  EXPECT_GT(enPassants, 0);
  EXPECT_GT(promotions, 0);
  EXPECT_GT(captures, 0);
}

// Single moves: the resulting position, rule-50 counter and rights, with keys
// from scratch and an exact unmake.
TEST(MakeMove, ResultingPositions) {
  struct Case {
    const char* name;
    const char* fen;
    const char* move;
    const char* after;  // first four FEN fields
    // Most rows start with a nonzero counter, so a reset can be told from a counter left alone.
    // Pawn moves, captures and castlings expect 0 in this table, and the other moves expect one
    // more than before, such as 7 to 8 for g1f3.
    int rule50;
  } cases[] = {
      {"quiet move", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 7 1", "g1f3",
       "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq -", 8},
      // The en-passant square is set whether or not a black pawn could take.
      {"double step", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 7 1", "e2e4",
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3", 0},
      {"the next move clears it", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", "g8f6",
       "rnbqkb1r/pppppppp/5n2/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -", 1},
      {"single push", "4k3/8/8/8/8/8/4P3/4K3 w - - 7 1", "e2e3", "4k3/8/8/8/8/4P3/8/4K3 b - -", 0},
      {"capture", "4k3/8/8/8/8/5p2/8/4K1N1 w - - 7 1", "g1f3", "4k3/8/8/8/8/5N2/8/4K3 b - -", 0},
      {"white en passant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "4k3/8/3P4/8/8/8/8/4K3 b - -", 0},
      {"black en passant", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "d4e3", "4k3/8/8/8/8/4p3/8/4K3 w - -", 0},
      {"queen promotion", "3r3k/4P3/8/8/8/8/8/4K3 w - - 7 1", "e7e8q", "3rQ2k/8/8/8/8/8/8/4K3 b - -", 0},
      {"knight promotion", "3r3k/4P3/8/8/8/8/8/4K3 w - - 7 1", "e7e8n", "3rN2k/8/8/8/8/8/8/4K3 b - -", 0},
      {"bishop promotion with capture", "3r3k/4P3/8/8/8/8/8/4K3 w - - 7 1", "e7d8b", "3B3k/8/8/8/8/8/8/4K3 b - -", 0},
      {"rook promotion with capture", "3r3k/4P3/8/8/8/8/8/4K3 w - - 7 1", "e7d8r", "3R3k/8/8/8/8/8/8/4K3 b - -", 0},
      {"black knight promotion with capture", "4k3/8/8/8/8/8/3p4/2N1K3 b - - 7 1", "d2c1n",
       "4k3/8/8/8/8/8/8/2n1K3 w - -", 0},
      {"white king side", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 9 1", "e1g1 O-O", "r3k2r/8/8/8/8/8/8/R4RK1 b kq -", 0},
      {"white queen side", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 9 1", "e1c1 O-O-O", "r3k2r/8/8/8/8/8/8/2KR3R b kq -", 0},
      {"black king side", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 9 1", "e8g8 O-O", "r4rk1/8/8/8/8/8/8/R3K2R w KQ -", 0},
      {"black queen side", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 9 1", "e8c8 O-O-O", "2kr3r/8/8/8/8/8/8/R3K2R w KQ -", 0},
      // Castling given as the king taking its own rook, with the flag set.
      {"king side, king-to-rook form", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 9 1", "e1h1 O-O",
       "r3k2r/8/8/8/8/8/8/R4RK1 b kq -", 0},
      {"queen side, king-to-rook form", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 9 1", "e1a1 O-O-O",
       "r3k2r/8/8/8/8/8/8/2KR3R b kq -", 0},
      {"960 king stays on g1", "4k3/8/8/8/8/8/8/6KR w K - 9 1", "g1g1 O-O", "4k3/8/8/8/8/8/8/5RK1 b - -", 0},
      {"960 king stays, king-to-rook form", "4k3/8/8/8/8/8/8/6KR w K - 9 1", "g1h1 O-O", "4k3/8/8/8/8/8/8/5RK1 b - -", 0},
      {"960 rook lands on the king's square", "4k3/8/8/8/8/8/8/5KR1 w K - 9 1", "f1g1 O-O",
       "4k3/8/8/8/8/8/8/5RK1 b - -", 0},
      {"960 king b1 rook a1", "4k3/8/8/8/8/8/8/RK6 w Q - 9 1", "b1c1 O-O-O", "4k3/8/8/8/8/8/8/2KR4 b - -", 0},
      {"960 king b1 rook a1, king-to-rook form", "4k3/8/8/8/8/8/8/RK6 w Q - 9 1", "b1a1 O-O-O",
       "4k3/8/8/8/8/8/8/2KR4 b - -", 0},
      {"960 king onto its rook's square", "4k3/8/8/8/8/8/8/4K1R1 w K - 9 1", "e1g1 O-O", "4k3/8/8/8/8/8/8/5RK1 b - -", 0},
      {"960 black queen side", "1rk5/8/8/8/8/8/8/4K3 b q - 9 1", "c8c8 O-O-O", "2kr4/8/8/8/8/8/8/4K3 w - -", 0},
      // Rights go with the king's and rooks' squares being touched.
      {"capture on h8 clears k", "r3k2r/8/8/8/8/8/1B6/R3K2R w KQkq - 3 1", "b2h8", "r3k2B/8/8/8/8/8/8/R3K2R b KQq -", 0},
      {"capture on a1 clears Q", "r3k2r/6b1/8/8/8/8/8/R3K2R b KQkq - 3 1", "g7a1", "r3k2r/8/8/8/8/8/8/b3K2R w Kkq -", 0},
      {"king move clears both", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1", "e1f1", "r3k2r/8/8/8/8/8/8/R4K1R b kq -", 4},
      {"rook move clears its right", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1", "h1h2", "r3k2r/8/8/8/8/8/7R/R3K3 b Qkq -", 4},
      {"black king move", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 3 1", "e8d7", "r6r/3k4/8/8/8/8/8/R3K2R w KQ -", 4},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    Snapshot start = Take(p);
    MakeMove(p, Mv(c.move));
    std::string where = std::string(c.name) + ": " + c.fen + " " + c.move;
    EXPECT_EQ(BoardFen(p), c.after) << where;
    EXPECT_EQ(p->rule50, c.rule50) << where;
    ExpectConsistent(p, where);
    UnmakeMove(p);
    ExpectSame(Take(p), start, "unmake, " + where);
  }
}

// Both ways of writing a castling must leave the same move in the history, or a comparison with
// lastMove would see two different moves. So e1h1 is stored as e1g1, and with the king on g1 and
// the rook on h1, g1h1 is stored as g1g1.
TEST(MakeMove, CastlingIsRecordedWithTheKingsDestination) {
  struct Case {
    const char* fen;
    const char* given;
    const char* recorded;
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1 O-O", "e1g1 O-O"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1a1 O-O-O", "e1c1 O-O-O"},
      {"4k3/8/8/8/8/8/8/RK6 w Q - 0 1", "b1a1 O-O-O", "b1c1 O-O-O"},
      {"4k3/8/8/8/8/8/8/6KR w K - 0 1", "g1h1 O-O", "g1g1 O-O"},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    MakeMove(p, Mv(c.given));
    EXPECT_EQ(p->history->lastMove, Mv(c.recorded)) << c.fen << " " << c.given;
    EXPECT_EQ(p->history->entries[0].move, Mv(c.recorded)) << c.fen << " " << c.given;
    // In the king-to-rook form the destination holds the mover's own rook. Recording it as
    // captured would give the unmake a piece to put back that was not taken.
    EXPECT_EQ(p->history->entries[0].capturedType, 0) << c.fen << " " << c.given;
  }
}

TEST(MakeMove, ReturningRookDoesNotRestoreTheRight) {
  Position* p = NewBoard("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  // The move h1h2 drops White's king-side right, a8b8 drops Black's queen-side right, and h2h1
  // brings the rook home without giving anything back. After three half-moves it is Black's turn,
  // with Q and k left.
  for (const char* m : {"h1h2", "a8b8", "h2h1"}) MakeMove(p, Mv(m));
  EXPECT_EQ(BoardFen(p), "1r2k2r/8/8/8/8/8/8/R3K2R b Qk -");
  EXPECT_EQ(p->castlingRights, RIGHT_WHITE_QUEEN | RIGHT_BLACK_KING);
  ExpectConsistent(p, "after the rook came back");
}

TEST(MakeMove, DoubleStepKeyHoldsTheEnPassantSquare) {
  Position* p = NewBoard(StartFen);
  uint64_t key = p->key;
  MakeMove(p, Mv("e2e4"));
  EXPECT_EQ(p->epSquare, Sq("e3"));
  int pawn = PieceCode(WHITE, PAWN);
  // The expected key has no term for the side to move. The pawn toggles its two squares and the
  // en-passant square is added, so positions that differ in nothing but whose turn it is share a
  // key.
  EXPECT_EQ(p->key, key ^ PieceSquareKey(pawn, Sq("e2")) ^ PieceSquareKey(pawn, Sq("e4")) ^ EnPassantKey(Sq("e3")));
}

TEST(MakeMove, NullMove) {
  Position* p = NewBoard("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 6 1");
  MakeMove(p, Mv("g1f3"));
  Snapshot beforeNull = Take(p);

  // The null move keeps the counter (7 after g1f3) and only flips the side.
  MakeNullMove(p);
  EXPECT_EQ(p->rule50, 7);
  EXPECT_EQ(p->sideToMove, WHITE);
  EXPECT_EQ(p->key, beforeNull.position.key);
  EXPECT_EQ(p->history->lastMove, MOVE_NONE);
  EXPECT_EQ(p->history->count, beforeNull.historyCount + 1);
  EXPECT_EQ(p->history->ply, beforeNull.ply + 1);
  // A null move takes up a history entry like other moves, at the index that the count had before
  // it.
  EXPECT_EQ(p->history->entries[beforeNull.historyCount].move, MOVE_NONE);
  MakeMove(p, Mv("e2e4"));
  EXPECT_EQ(p->epSquare, Sq("e3"));
  Snapshot beforeSecondNull = Take(p);

  // It clears the en-passant square together with its key.
  MakeNullMove(p);
  EXPECT_EQ(p->epSquare, NO_SQUARE);
  EXPECT_EQ(p->key, beforeSecondNull.position.key ^ EnPassantKey(Sq("e3")));
  EXPECT_EQ(p->pawnKey, beforeSecondNull.position.pawnKey);
  EXPECT_EQ(p->castlingRights, beforeSecondNull.position.castlingRights);
  EXPECT_EQ(p->touched, beforeSecondNull.position.touched);
  // The double step e2e4 had set the counter to 0, and the null move keeps it there, just as the
  // first one kept 7.
  EXPECT_EQ(p->rule50, 0);
  ExpectConsistent(p, "after the second null move");
  // A move made after it counts on from there.
  MakeMove(p, Mv("b1c3"));
  EXPECT_EQ(p->rule50, 1);
  UnmakeMove(p);
  EXPECT_EQ(p->history->lastMove, MOVE_NONE);

  // Moves come back in reverse order, each through the function that matches how it was made: the
  // second null move, e2e4, then the first null move. The knight move g1f3 stays on the board,
  // because beforeNull was taken after it.
  UnmakeNullMove(p);
  ExpectSame(Take(p), beforeSecondNull, "second null move taken back");
  UnmakeMove(p);
  UnmakeNullMove(p);
  ExpectSame(Take(p), beforeNull, "first null move taken back");
}

// Keys from two multiply-with-carry generators seeded 1, a key being the first
// output in the high half and the next in the low half; candidates with fewer
// than 24 set bits are drawn again.
TEST(ZobristKeys, FixedTableFromTheSeededGenerators) {
  uint32_t z = 1, w = 1;
  // Each step multiplies the low 16 bits and adds the upper 16 as the carry. From the seeds, z
  // becomes 36969 (0x9069) and w becomes 18000 (0x4650), so the first output is 0x90694650, the
  // high half of the dropped candidate below.
  auto next = [&] {
    z = 36969u * (z & 0xFFFFu) + (z >> 16);
    w = 18000u * (w & 0xFFFFu) + (w >> 16);
    return (z << 16) + w;
  };
  uint64_t expected[16 * 64];
  for (uint64_t& key : expected) {
    do {
      // The high half is drawn in a statement of its own. Within one expression the compiler could
      // choose which call runs first, and the halves might swap.
      uint64_t high = next();
      key = (high << 32) | next();
    } while (std::popcount(key) < 24);
  }
  const uint64_t* table = &ZobristKeys[0][0];
  // The loop stops at the first difference, because one candidate too many or too few shifts the
  // keys after it and would flood the report.
  for (int i = 0; i < 16 * 64; ++i) ASSERT_EQ(table[i], expected[i]) << "key " << i;

  // The very first candidate, 0x906946505E60D900 (outputs 1 and 2), has only 23
  // set bits and is dropped: the first key is built from outputs 3 and 4.
  EXPECT_EQ(std::popcount(0x906946505E60D900ULL), 23);
  EXPECT_EQ(ZobristKeys[0][0], 0xE708E34F294DDE49ULL);
  EXPECT_EQ(ZobristKeys[0][1], 0x6338AB3E8B29B46DULL);

  // This starts at the largest possible distance between two 64-bit keys and shrinks to the
  // smallest number of differing bits over all pairs. A result of 0 would mean two equal keys.
  int closest = 64;
  for (int i = 0; i < 16 * 64; ++i) {
    EXPECT_GE(std::popcount(table[i]), 24) << "key " << i;
    for (int j = 0; j < i; ++j) closest = std::min(closest, std::popcount(table[i] ^ table[j]));
  }
  EXPECT_GE(closest, 6);  // no "bad hashcode" report at start-up

  // Generation runs once: a second call leaves the table as it is.
  GenerateZobristKeys();
  // Keys that changed here would no longer match those already stored in positions set up earlier.
  for (int i = 0; i < 16 * 64; ++i) ASSERT_EQ(table[i], expected[i]) << "key " << i << " after a second call";
}
