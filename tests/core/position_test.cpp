// FEN reading and writing, castling set-up and the board dump.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/makemove.h"
#include "core/position.h"
#include "core/zobrist.h"
#include "search/thread.h"
#include "test_support.h"

namespace {





// Passing 1 to WriteFen adds the two counters that BoardFen leaves out, as in "... w KQkq - 12 0".
// The local buffer is copied into the returned string before it goes away.
std::string FenWithCounters(const Position* p) {
  char fen[FEN_BUFFER_SIZE];
  WriteFen(p, fen, 1);
  return fen;
}

// First `n` blank-separated fields of a FEN.
std::string Fields(const std::string& fen, int n) {
  // Extraction skips runs of blanks and the fields are joined again with single ones, so Fields("a
  // b c", 2) is "a b". With fewer than `n` fields the result is simply shorter, and blank text
  // gives an empty string.
  std::istringstream in(fen);
  std::string field, out;
  for (int i = 0; i < n && in >> field; ++i) out += (i ? " " : "") + field;
  return out;
}

// Material is a packed count with four bits for each kind below the queen: pawns count 1, rooks
// 4096, queens 65536, and the minor pieces use 16 and 256. A full side is 8 + 32 + 512 + 8192 +
// 65536 = 74280; kings add nothing.
constexpr int32_t FULL_ARMY = 8 + 2 * 16 + 2 * 256 + 2 * 4096 + 65536;

// What ReadFen should store for one text. `rights` uses bits 1, 2, 4, 8 in the same K, Q, k, q
// order as the arrays. `paths` lists the squares that must be empty for castling, leaving out the
// king's and the rook's own. 64 stands for no square, both for en passant and for a missing king.
struct FenCase {
  const char* name;
  const char* fen;
  int side;
  int rights;
  const char* rooks[4];  // per right K, Q, k, q; "" = none
  const char* paths[4];
  int32_t material[2];
  int epSquare;
  int rule50;
  int kings[2];
};

// A right is granted only if the king is on its back rank and one rook can be singled out on that
// side. With rooks on a1 and b1, "Q" is dropped and the rights become 1 | 4 | 8 = 13. Paths cover
// the king's and the rook's travel: with the king on b1 and rook on a1, they end on c1 and d1, so
// both must be empty. The halfmove clock stops at 255, so 300 is stored as 255.
const FenCase kFenCases[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", WHITE, 15,
     {"h1", "a1", "h8", "a8"}, {"f1 g1", "b1 c1 d1", "f8 g8", "b8 c8 d8"}, {FULL_ARMY, FULL_ARMY}, 64, 0, {4, 60}},
    {"960 file letters", "1r1k2r1/pppppppp/8/8/8/8/PPPPPPPP/1R1K2R1 w GBgb -", WHITE, 15,
     {"g1", "b1", "g8", "b8"}, {"e1 f1", "c1", "e8 f8", "c8"}, {8 + 2 * 4096, 8 + 2 * 4096}, 64, 0, {3, 59}},
    {"960 KQkq", "1r1k2r1/pppppppp/8/8/8/8/PPPPPPPP/1R1K2R1 w KQkq -", WHITE, 15,
     {"g1", "b1", "g8", "b8"}, {"e1 f1", "c1", "e8 f8", "c8"}, {8 + 2 * 4096, 8 + 2 * 4096}, 64, 0, {3, 59}},
    // King on g1 between rooks f1 and h1; the file letter F lies left of the king.
    {"960 adjacent rooks", "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", WHITE, 15,
     {"h1", "f1", "h8", "f8"}, {"f1", "c1 d1 e1", "f8", "c8 d8 e8"},
     {FULL_ARMY, FULL_ARMY}, 64, 2, {6, 62}},
    // The king-side rook already stands on the king's target square: nothing to cross.
    {"960 rook on g1", "4k3/8/8/8/8/8/8/4K1R1 w G -", WHITE, 1,
     {"g1", "", "", ""}, {"f1", "", "", ""}, {4096, 0}, 64, 0, {4, 60}},
    {"960 king on b1", "4k3/8/8/8/8/8/8/RK5R w KQ -", WHITE, 3,
     {"h1", "a1", "", ""}, {"c1 d1 e1 f1 g1", "c1 d1", "", ""}, {2 * 4096, 0}, 64, 0, {1, 60}},
    {"two rooks queen side", "r3k2r/8/8/8/8/8/8/RR2K2R w KQkq -", WHITE, 1 | 4 | 8,
     {"h1", "", "h8", "a8"}, {"f1 g1", "", "f8 g8", "b8 c8 d8"}, {3 * 4096, 2 * 4096}, 64, 0, {4, 60}},
    {"two rooks file letter", "rr2k3/8/8/8/8/8/8/4K3 b a -", BLACK, 0,
     {"", "", "", ""}, {"", "", "", ""}, {0, 2 * 4096}, 64, 0, {4, 60}},
    {"white king off rank 1", "r3k2r/8/8/8/8/8/4K3/R6R w KQkq -", WHITE, 4 | 8,
     {"", "", "h8", "a8"}, {"", "", "f8 g8", "b8 c8 d8"}, {2 * 4096, 2 * 4096}, 64, 0, {12, 60}},
    {"black king off rank 8", "r6r/4k3/8/8/8/8/8/R3K2R b KQkq -", BLACK, 1 | 2,
     {"h1", "a1", "", ""}, {"f1 g1", "b1 c1 d1", "", ""}, {2 * 4096, 2 * 4096}, 64, 0, {4, 52}},
    {"no rook for a right", "4k3/8/8/8/8/8/8/4K2R w KQkq -", WHITE, 1,
     {"h1", "", "", ""}, {"f1 g1", "", "", ""}, {4096, 0}, 64, 0, {4, 60}},
    {"rook off the back rank", "4k3/8/8/8/8/8/7R/4K3 w K -", WHITE, 0,
     {"", "", "", ""}, {"", "", "", ""}, {4096, 0}, 64, 0, {4, 60}},
    // A file letter on the king's own file asks for the queen side.
    {"file letter on the king file", "4k3/8/8/8/8/8/8/R3K2R w E -", WHITE, 2,
     {"", "a1", "", ""}, {"", "b1 c1 d1", "", ""}, {2 * 4096, 0}, 64, 0, {4, 60}},
    {"castling junk ignored", "r3k2r/8/8/8/8/8/8/R3K2R w -xK9q? -", WHITE, 1 | 8,
     {"h1", "", "", "a8"}, {"f1 g1", "", "", "b8 c8 d8"}, {2 * 4096, 2 * 4096}, 64, 0, {4, 60}},
    {"ep e3", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", BLACK, 15,
     {"h1", "a1", "h8", "a8"}, {"f1 g1", "b1 c1 d1", "f8 g8", "b8 c8 d8"}, {FULL_ARMY, FULL_ARMY}, 20, 0, {4, 60}},
    {"ep d6", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", WHITE, 0,
     {"", "", "", ""}, {"", "", "", ""}, {1, 1}, 43, 0, {4, 60}},
    {"ep none", "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 2", WHITE, 0,
     {"", "", "", ""}, {"", "", "", ""}, {1, 1}, 64, 0, {4, 60}},
    {"material mix", "qqrbnpk1/8/8/8/8/8/8/QNBRPPPK b - - 41 90", BLACK, 0,
     {"", "", "", ""}, {"", "", "", ""}, {65536 + 16 + 256 + 4096 + 3, 2 * 65536 + 4096 + 256 + 16 + 1}, 64, 41,
     {7, 62}},
    {"clock clamped", "4k3/8/8/8/8/8/8/4K3 w - - 300 200", WHITE, 0,
     {"", "", "", ""}, {"", "", "", ""}, {0, 0}, 64, 255, {4, 60}},
    {"clock 255", "4k3/8/8/8/8/8/8/4K3 w - - 255", WHITE, 0,
     {"", "", "", ""}, {"", "", "", ""}, {0, 0}, 64, 255, {4, 60}},
    {"clock not a number", "4k3/8/8/8/8/8/8/4K3 w - - x7", WHITE, 0,
     {"", "", "", ""}, {"", "", "", ""}, {0, 0}, 64, 0, {4, 60}},
    {"placement only", "4k3/8/8/8/8/8/8/4K3", WHITE, 0,
     {"", "", "", ""}, {"", "", "", ""}, {0, 0}, 64, 0, {4, 60}},
    {"no kings", "8/8/8/8/8/8/8/8 w KQkq -", WHITE, 0,
     {"", "", "", ""}, {"", "", "", ""}, {0, 0}, 64, 0, {64, 64}},
};

TEST(PositionFen, FieldsOfCases) {
  // One position is reused for all rows, so a field that ReadFen forgets to reset shows up as a
  // leftover from the row before.
  Position* p = NewBoard(StartFen);
  for (const FenCase& c : kFenCases) {
    SCOPED_TRACE(c.name);
    // ReadFen keeps the old side when the text names none. Without this line the "placement only"
    // row would depend on the row run before it.
    p->sideToMove = WHITE;
    // Zero is returned even for the board without kings and for ignored castling letters, so it
    // does not mean that the position is playable.
    EXPECT_EQ(ReadFen(p, c.fen), 0);
    EXPECT_EQ(p->sideToMove, c.side);
    EXPECT_EQ(p->castlingRights, c.rights);
    // 64 is not a board square, so a missing king becomes an empty bitboard rather than a shifted
    // bit.
    Bitboard kingBits[2] = {c.kings[0] < 64 ? Bit(c.kings[0]) : 0, c.kings[1] < 64 ? Bit(c.kings[1]) : 0};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("right " + std::to_string(i));
      bool granted = c.rooks[i][0] != 0;
      int rook = granted ? Sq(c.rooks[i]) : NO_SQUARE;
      EXPECT_EQ(p->castleRook[i], rook);
      EXPECT_EQ(p->castlePath[i], Squares(c.paths[i]));
      // Rights 0 and 1 belong to White and 2 and 3 to Black, hence i / 2. For the first right of
      // the start position the mask is e1 and h1 together.
      EXPECT_EQ(p->castleMask[i], granted ? kingBits[i / 2] | Bit(rook) : 0);
      // Ties the rights bits to the rook squares: a bit may be set only where a rook was recorded,
      // and the other way round.
      EXPECT_EQ(granted, (p->castlingRights >> i) & 1);
    }
    EXPECT_EQ(p->material[WHITE], c.material[WHITE]);
    EXPECT_EQ(p->material[BLACK], c.material[BLACK]);
    EXPECT_EQ(p->epSquare, c.epSquare);
    EXPECT_EQ(p->rule50, c.rule50);
    EXPECT_EQ(p->kingSquare[WHITE], c.kings[WHITE]);
    EXPECT_EQ(p->kingSquare[BLACK], c.kings[BLACK]);
    EXPECT_EQ(p->pieces[WHITE][KING], kingBits[WHITE]);
    EXPECT_EQ(p->pieces[BLACK][KING], kingBits[BLACK]);
    EXPECT_EQ(p->touched, 0u);
    // Index 64 is one past h8. It must stay empty, as the same number is used for "no square".
    EXPECT_EQ(p->squares[64], 0);
    // Both keys must match a full recomputation from the stored fields, so a dropped right or
    // en-passant square may not leave its trace in them.
    EXPECT_EQ(p->key, KeyFromScratch(p));
    EXPECT_EQ(p->pawnKey, PawnKeyFromScratch(p));
  }
}

TEST(PositionFen, StartPositionPlacement) {
  Position* p = NewBoard(StartFen);
  EXPECT_EQ(p->pieces[WHITE][PAWN], RANK_2);
  EXPECT_EQ(p->pieces[BLACK][PAWN], RANK_7);
  EXPECT_EQ(p->pieces[WHITE][KNIGHT], Squares("b1 g1"));
  EXPECT_EQ(p->pieces[WHITE][BISHOP], Squares("c1 f1"));
  EXPECT_EQ(p->pieces[WHITE][ROOK], Squares("a1 h1"));
  EXPECT_EQ(p->pieces[WHITE][QUEEN], Squares("d1"));
  EXPECT_EQ(p->pieces[BLACK][QUEEN], Squares("d8"));
  EXPECT_EQ(p->pieces[BLACK][KING], Squares("e8"));
  // Index 0 of a side's bitboards is the union of its pieces, here its two full home ranks.
  EXPECT_EQ(p->pieces[WHITE][0], RANK_1 | RANK_2);
  EXPECT_EQ(p->pieces[BLACK][0], RANK_7 | RANK_8);
  EXPECT_EQ(p->squares[Sq("d1")], PieceCode(WHITE, QUEEN));
  EXPECT_EQ(p->squares[Sq("g8")], PieceCode(BLACK, KNIGHT));
  EXPECT_EQ(p->squares[Sq("e4")], 0);
}

// The engine keeps an en-passant square only behind an enemy pawn that could
// just have made its double step, on an empty square.
TEST(PositionFen, EnPassantPlausibility) {
  struct Case {
    const char* fen;
    // Squares count from a1 = 0 along the ranks, so e3 is 2 * 8 + 4 = 20 and d6 is 5 * 8 + 3 = 43.
    // 64 means that the given square was dropped.
    int epSquare;
  } cases[] = {
      {"4k3/8/8/8/4P3/8/8/4K3 b - e3", 20},
      {"4k3/8/8/8/4P3/8/8/4K3 w - e3", 64},   // wrong side to move for rank 3
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", 43},
      {"4k3/8/8/3pP3/8/8/8/4K3 b - d6", 64},  // wrong side to move for rank 6
      {"4k3/8/8/8/4p3/8/8/4K3 b - e3", 64},   // own pawn in front
      {"4k3/8/8/8/3P4/8/8/4K3 b - e3", 64},   // no pawn in front of e3
      {"4k3/8/8/8/4P3/4N3/8/4K3 b - e3", 64}, // square occupied
      {"4k3/8/8/8/4P3/8/8/4K3 b - e4", 64},   // wrong rank
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d", 64},   // file without rank is a1..h1
      {"4k3/8/8/8/4P3/8/8/4K3 b - 3", 64},    // rank without file
      {"4k3/8/8/8/4P3/8/8/4K3 b - -", 64},
      {"4k3/8/8/8/P7/8/8/4K3 b - a3", 16},
      {"4k3/8/8/7p/8/8/8/4K3 w - h6", 47},
      {"4k3/8/8/8/4P3/8/8/4K3 b - e3e3", 20}, // a second file letter starts over
  };
  Position* p = NewBoard(StartFen);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    ReadFen(p, c.fen);
    EXPECT_EQ(p->epSquare, c.epSquare);
    // Checked for dropped squares too: a square that is not stored must not be hashed either.
    EXPECT_EQ(p->key, KeyFromScratch(p));
  }
}

TEST(PositionFen, EnPassantSquareIsInTheKey) {
  Position* with = NewBoard("4k3/8/8/8/4P3/8/8/4K3 b - e3");
  Position* without = NewBoard("4k3/8/8/8/4P3/8/8/4K3 b - -");
  // An assertion, because the XOR below has a meaning only if the square was really kept.
  ASSERT_EQ(with->epSquare, 20);
  // The boards differ only in the en-passant square, so XOR cancels the rest and leaves its key.
  // The pawn key does not contain it.
  EXPECT_EQ(with->key ^ without->key, EnPassantKey(20));
  EXPECT_EQ(with->pawnKey, without->pawnKey);
}

TEST(PositionFen, CastlingRightsAreInTheKeyButNotTheSide) {
  Position* all = NewBoard("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  Position* none = NewBoard("r3k2r/8/8/8/8/8/8/R3K2R w - -");
  Position* black = NewBoard("r3k2r/8/8/8/8/8/8/R3K2R b KQkq -");
  // The same placement cancels out, leaving the keys for rights 15 (all four) and 0 (none). The
  // key for 0 is part of the sum, so it cannot be left out of the comparison.
  EXPECT_EQ(all->key ^ none->key, CastlingKey(15) ^ CastlingKey(0));
  // Two positions that differ only in the side to move share one key. Code that looks things up by
  // `key` has to tell the sides apart by other means.
  EXPECT_EQ(all->key, black->key);
}

TEST(PositionFen, MissingSideLetterKeepsSideToMove) {
  // The reads below build on each other: Black is set first and must survive a missing field and
  // the letter "x"; then "w" switches to White, which must survive a "-".
  Position* p = NewBoard("4k3/8/8/8/8/8/8/4K3 b - -");
  ASSERT_EQ(p->sideToMove, BLACK);
  ReadFen(p, "4k3/8/8/8/8/8/8/4K3");
  EXPECT_EQ(p->sideToMove, BLACK);
  ReadFen(p, "4k3/8/8/8/8/8/8/4K3 x - -");
  EXPECT_EQ(p->sideToMove, BLACK);
  ReadFen(p, "4k3/8/8/8/8/8/8/4K3 w");
  EXPECT_EQ(p->sideToMove, WHITE);
  ReadFen(p, "4k3/8/8/8/8/8/8/4K3 - KQ");
  EXPECT_EQ(p->sideToMove, WHITE);
}

TEST(PositionFen, FullMoveNumberHasNoInfluence) {
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 7",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 7 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 7 250",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 7 99999",
  };
  // The first text has no full-move number and serves as the reference for the others, itself
  // included.
  Position* first = NewBoard(fens[0]);
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    Position* p = NewBoard(fen);
    // Every field after the owner pointer is the same.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(p) + sizeof(SearchThread*),
                          reinterpret_cast<const char*>(first) + sizeof(SearchThread*),
                          sizeof(Position) - sizeof(SearchThread*)),
              0);
    EXPECT_EQ(FenWithCounters(p), FenWithCounters(first));
    EXPECT_EQ(p->history->count, 0);
  }
}

TEST(PositionFen, ReadFenResetsHistory) {
  Position* p = NewBoard(StartFen);
  // Two moves fill the history so that the reset below has something to clear.
  MakeMove(p, EncodeMove(Sq("e2"), Sq("e4")));
  MakeMove(p, EncodeMove(Sq("e7"), Sq("e5")));
  ASSERT_EQ(p->history->count, 2);
  ReadFen(p, StartFen);
  EXPECT_EQ(p->history->count, 0);
  // After a reset `ply` is 1 while `count` is 0, so the two are not interchangeable. Entries 0 and
  // 1 are both blank at that point.
  EXPECT_EQ(p->history->ply, 1);
  EXPECT_EQ(p->history->lastMove, MOVE_NONE);
  EXPECT_EQ(p->history->entries[0].key, 0u);
  EXPECT_EQ(p->history->entries[1].key, 0u);
  EXPECT_EQ(p->history->entries[1].move, MOVE_NONE);
  EXPECT_EQ(p->touched, 0u);
}

// Squares off the board are skipped rather than written anywhere.
TEST(PositionFen, OverlongPlacementStaysOnTheBoard) {
  // Each row overruns or garbles the placement field. Eight 8s use up the rank, so the "k" after
  // them has no square and vanishes. A "0" moves nothing, so in "0p7" the pawn lands on a7. Ranks
  // beyond the eighth are dropped.
  struct Case {
    const char* fen;
    const char* expected;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K3NNNN w - -", "4k3/8/8/8/8/8/8/4K3 w - -"},
      {"4k3/8/8/8/8/8/8/4K3/QQQQ/RR w - -", "4k3/8/8/8/8/8/8/4K3 w - -"},
      {"88888888k/8/8/8/8/8/8/K7 w - -", "8/8/8/8/8/8/8/K7 w - -"},
      {"4k3/8/8/8/8/8/8/4K3//////////////////Q w - -", "4k3/8/8/8/8/8/8/4K3 w - -"},
      {"4kx3/8/8/8/8/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/4K3 w - -"},
      {"4k3/9/8/8/8/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/4K3 w - -"},
      {"4k3/0p7/8/8/8/8/8/4K3 w - -", "4k3/p7/8/8/8/8/8/4K3 w - -"},
  };
  Position* p = NewBoard(StartFen);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    ReadFen(p, c.fen);
    EXPECT_EQ(BoardFen(p), c.expected);
    // Skipped pieces must not end up in the extra slot behind h8.
    EXPECT_EQ(p->squares[64], 0);
    EXPECT_EQ(p->key, KeyFromScratch(p));
  }
}

TEST(PositionFen, WriteFenRoundTrip) {
  // These texts are already in the form the writer uses: castling letters in KQkq order,
  // en-passant squares that ReadFen keeps, and no counters. Anything else would come back changed.
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3",
      "rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
      "r3k2r/8/8/8/8/8/8/R3K2R b Kq -",
      "8/8/8/8/8/8/8/8 b - -",
      "QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/qqqqqqqq/qqqqqqqq/qqqqqqqq/qqqqqqqq w - -",
      "1r1k2r1/pppppppp/8/8/8/8/PPPPPPPP/1R1K2R1 w KQkq -",
  };
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    Position* p = NewBoard(fen);
    EXPECT_EQ(BoardFen(p), fen);
    // The same text after extra counters and a full-move number.
    EXPECT_EQ(BoardFen(NewBoard((std::string(fen) + " 13 57").c_str())), fen);
  }
}

// Castling is written with K, Q, k, q whatever letters were read.
TEST(PositionFen, WriteFenUsesKqLettersForChess960) {
  Position* p = NewBoard("bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9");
  EXPECT_EQ(BoardFen(p), "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq -");
  // The white king is on d1 and the black one on d8. "G" lies to the right of it and becomes "K";
  // "b" lies to the left and becomes "q".
  ReadFen(p, "1r1k2r1/pppppppp/8/8/8/8/PPPPPPPP/1R1K2R1 w Gb -");
  EXPECT_EQ(BoardFen(p), "1r1k2r1/pppppppp/8/8/8/8/PPPPPPPP/1R1K2R1 w Kq -");
}

TEST(PositionFen, CountersAreClockAndPliesSinceSetUp) {
  Position* p = NewBoard("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 12 40");
  // The 40 is not kept. The last number written counts moves made since ReadFen, so it starts at
  // 0, while the clock of 12 is carried over.
  EXPECT_EQ(FenWithCounters(p), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 12 0");

  // Knight moves raise the clock to 13 and 14, the pawn move and the capture put it back to 0, and
  // the rook leaving h1 costs White the "K" right. The last number grows by one with each move.
  struct Step {
    const char* from;
    const char* to;
    const char* fen;
  } steps[] = {
      {"g1", "f3", "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 13 1"},
      {"g8", "f6", "rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq - 14 2"},
      {"e2", "e4", "rnbqkb1r/pppppppp/5n2/8/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq e3 0 3"},
      {"f6", "e4", "rnbqkb1r/pppppppp/8/8/4n3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 4"},
      {"h1", "g1", "rnbqkb1r/pppppppp/8/8/4n3/5N2/PPPP1PPP/RNBQKBR1 b Qkq - 1 5"},
  };
  for (const Step& s : steps) {
    MakeMove(p, EncodeMove(Sq(s.from), Sq(s.to)));
    EXPECT_EQ(FenWithCounters(p), s.fen);
  }
  UnmakeMove(p);
  // Taking back the rook move must restore the "K" right, the clock of 0 and the move count of 4.
  EXPECT_EQ(FenWithCounters(p), steps[3].fen);
  ReadFen(p, steps[4].fen);
  // Reading the text "1 5" keeps the clock of 1 but starts the move count over at 0.
  EXPECT_EQ(FenWithCounters(p), "rnbqkb1r/pppppppp/8/8/4n3/5N2/PPPP1PPP/RNBQKBR1 b Qkq - 1 0");
}

// The first four fields of a suite FEN as this engine writes them back: Chess960
// file letters become K, Q, k, q by the side of the king they are on.
std::string ExpectedRoundTrip(const std::string& fen, const Position* p) {
  // The "q" right here has two rooks on the queen side of the king, so it is not granted.
  if (Fields(fen, 4) == "r2r3k/p7/3p4/8/8/P6P/8/R3K2R b KQq -") return "r2r3k/p7/3p4/8/8/P6P/8/R3K2R b KQ -";
  // Cuts out the third field by skipping the first two and a blank. The text needs at least four
  // fields; with fewer, substr would start past the end and throw.
  std::string castling = Fields(fen, 3).substr(Fields(fen, 2).size() + 1);
  bool rights[4] = {};
  for (char c : castling) {
    if (c == 'K' || c == 'Q' || c == 'k' || c == 'q') rights[std::string("KQkq").find(c)] = true;
    // A letter right of the king's file is the king side, any other the queen side, the king's own
    // file included. With the king on g1, "H" gives K and "F" gives Q. `p` must already hold this
    // FEN, since its king squares decide.
    if (c >= 'A' && c <= 'H') rights[c - 'A' > FileOf(p->kingSquare[WHITE]) ? 0 : 1] = true;
    if (c >= 'a' && c <= 'h') rights[c - 'a' > FileOf(p->kingSquare[BLACK]) ? 2 : 3] = true;
  }
  std::string letters;
  // Letters come out in the fixed order K, Q, k, q, whatever order they were read in.
  for (int i = 0; i < 4; ++i)
    if (rights[i]) letters += "KQkq"[i];
  // The en-passant field is copied unchanged, so a suite line whose square ReadFen drops would
  // fail the comparison.
  return Fields(fen, 2) + " " + (letters.empty() ? "-" : letters) + " " + Fields(fen, 4).substr(Fields(fen, 3).size() + 1);
}

// Every suite position reads back to itself.
TEST(PositionFen, SuitePositionsRoundTrip) {
  REQUIRE_SHARED_DATA(dir);
  const char* files[] = {"standard.epd", "cpw.epd", "tricky.epd", "ferdy_perft_double_checks.epd",
                         "ferdy_perft_enpassant_1.epd", "perft-marcel.epd", "fischer.epd"};
  Position* p = NewBoard(StartFen);
  int read = 0;
  for (const char* file : files) {
    std::ifstream in(dir + "/testdata/perft/" + file);
    std::string line;
    while (std::getline(in, line)) {
      // Drops what follows the first semicolon. Without one, find returns npos and the whole line
      // is taken.
      std::string fen = line.substr(0, line.find(';'));
      // Blank lines have to go before ReadFen and ExpectedRoundTrip, which needs four fields.
      if (Fields(fen, 1).empty()) continue;
      SCOPED_TRACE(std::string(file) + ": " + fen);
      ReadFen(p, fen.c_str());
      ++read;
      std::string written = BoardFen(p);
      EXPECT_EQ(Fields(written, 2), Fields(fen, 2));
      EXPECT_EQ(written, ExpectedRoundTrip(fen, p));
      // Written text reads back to the same record.
      Position copy = *p;
      ReadFen(p, written.c_str());
      EXPECT_EQ(BoardFen(p), written);
      EXPECT_EQ(p->key, copy.key);
      EXPECT_EQ(p->castlingRights, copy.castlingRights);
      // The written K and Q must lead back to the same rooks that the file letters named.
      EXPECT_EQ(std::memcmp(p->castleRook, copy.castleRook, sizeof copy.castleRook), 0);
    }
  }
  // A file that cannot be opened yields no lines and would pass unnoticed; the count makes that
  // fail.
  EXPECT_GT(read, 1000);
}

TEST(PositionBoard, StartPositionDump) {
  Position* p = NewBoard(StartFen);
  char text[BOARD_TEXT_SIZE];
  FormatBoard(p, text);
  // The dump is the FEN with counters, the ranks from 8 down to 1, and the side to move. Black
  // pawns appear as "o" so that they stand out from "P". Empty dark squares are "+" and light ones
  // "-", which makes a6 "-" and a3 "+".
  EXPECT_STREQ(text,
               "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 0\n"
               "  r n b q k b n r\n"
               "  o o o o o o o o\n"
               "  - + - + - + - +\n"
               "  + - + - + - + -\n"
               "  - + - + - + - +\n"
               "  + - + - + - + -\n"
               "  P P P P P P P P\n"
               "  R N B Q K B N R\n"
               "white\n");
}

TEST(PositionBoard, DumpAfterMovesWithBlackToMove) {
  Position* p = NewBoard("4k3/8/8/8/8/8/4P3/4K3 w - - 5");
  // The double step resets the clock from 5 to 0, sets e3 and counts as move 1, giving "b - e3 0
  // 1" in the first line.
  MakeMove(p, EncodeMove(Sq("e2"), Sq("e4")));
  char text[BOARD_TEXT_SIZE];
  FormatBoard(p, text);
  EXPECT_STREQ(text,
               "4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1\n"
               "  - + - + k + - +\n"
               "  + - + - + - + -\n"
               "  - + - + - + - +\n"
               "  + - + - + - + -\n"
               "  - + - + P + - +\n"
               "  + - + - + - + -\n"
               "  - + - + - + - +\n"
               "  + - + - K - + -\n"
               "black\n");
}

TEST(PositionBoard, PrintBoardWritesTheDump) {
  Position* p = NewBoard("r1b1k2r/ppppqppp/2n2n2/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 3");
  char text[BOARD_TEXT_SIZE];
  // Formatted before the capture starts, as the reference for what PrintBoard sends to stdout: the
  // same text plus one more newline.
  FormatBoard(p, text);
  testing::internal::CaptureStdout();
  PrintBoard(p);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, std::string(text) + "\n");
  EXPECT_NE(printed.find("\n  o o o o q o o o\n"), std::string::npos);
  EXPECT_NE(printed.find("\n  - + n + - n - +\n"), std::string::npos);
  // "black\n\n" is seven characters long, so finding its last occurrence at size - 7 proves that
  // the output ends with it.
  EXPECT_EQ(printed.rfind("black\n\n"), printed.size() - 7);
}

}  // namespace
