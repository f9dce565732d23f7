// Move generation by kind and its emission order, the check restriction, the
// legality test, quiet checks and the move classifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "core/makemove.h"
#include "core/movegen.h"
#include "search/thread.h"
#include "test_support.h"

namespace {



// The inverse of Mv; the mover decides whether a flag is a castling or a promotion.
std::string Name(Move m, int moverCode) {
  std::string s = std::string(SquareNames[MoveFrom(m)]) + SquareNames[MoveTo(m)];
  if (TypeOf(moverCode) == KING) {
    if (m & FLAG_CASTLE_KING) s += " O-O";
    else if (m & FLAG_CASTLE_QUEEN) s += " O-O-O";
  } else if (m & MOVE_FLAGS) {
    // The string is indexed by piece type. The leading blank fills index 0, so type 1 gives p and
    // type 5 gives q.
    s += " pnbrqk"[PromotionType(m)];
  }
  return s;
}

// Names of the entries, checking that each entry carries the mover and the code
// found on its destination square.
std::vector<std::string> Names(const Position* p, const MoveEntry* begin, const MoveEntry* end) {
  std::vector<std::string> names;
  for (const MoveEntry* e = begin; e != end; ++e) {
    // Both checks need the board as it was at generation, since a move made in between would
    // change the squares that the two bytes are compared with. For an en-passant capture the
    // target byte is 0, because the destination is empty.
    EXPECT_EQ(e->piece, p->squares[MoveFrom(e->move)]) << "piece byte of " << Name(e->move, e->piece);
    EXPECT_EQ(e->target, p->squares[MoveTo(e->move)]) << "target byte of " << Name(e->move, e->piece);
    names.push_back(Name(e->move, e->piece));
  }
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// This is one scratch list per thread. The helpers below that use it write from its start, so a
// second call overwrites the entries of the first; the names survive because they are copied into
// strings.
MoveEntry* Buffer(Position* p) { return ThreadOf(p)->moveBuffer; }

std::vector<std::string> AllMoves(Position* p) {
  // GenerateAtPly returns just the start of the list, so the end is found by walking to the
  // terminator, which is left out of the names.
  MoveEntry* first = GenerateAtPly(p);
  MoveEntry* end = first;
  while (end->move != MOVE_LIST_END) ++end;
  return Names(p, first, end);
}

// With NO_SQUARE as target, captures of every enemy piece are listed. With a checker's square they
// are limited to that piece, except for king captures and en passant.
std::vector<std::string> Captures(Position* p, int target) {
  MoveEntry* list = Buffer(p);
  return Names(p, list, GenerateCaptures(p, p->sideToMove, list, target));
}

// NO_SQUARE means the side is not in check. With a checker's square, pieces other than the king
// are limited to the squares between the checker and the king.
std::vector<std::string> Quiets(Position* p, int checkSquare) {
  MoveEntry* list = Buffer(p);
  return Names(p, list, GenerateQuiets(p, p->sideToMove, list, checkSquare));
}

std::vector<std::string> QuietChecks(Position* p, MoveEntry* list = nullptr) {
  // A caller may pass a place behind another list in the same buffer, which keeps that list intact
  // while the checks are generated.
  if (!list) list = Buffer(p);
  return Names(p, list, GenerateQuietChecks(p, p->sideToMove, list));
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : ", ") + x;
  return s;
}

// Builds by hand what a generator would have written, so the position must be the one before the
// move. The remaining members are zeroed.
MoveEntry EntryFor(const Position* p, Move m) {
  MoveEntry e{};
  e.move = m;
  e.piece = p->squares[MoveFrom(m)];
  e.target = p->squares[MoveTo(m)];
  return e;
}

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

}  // namespace

// The order is part of what is tested: all single pushes come first, then all double pushes, then
// the knight moves, each group running from the a-file towards the h-file.
TEST(MoveGen, StartPositionOrder) {
  Position* p = NewBoard(StartFen);
  std::vector<std::string> expected = {
      "a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3",
      "a2a4", "b2b4", "c2c4", "d2d4", "e2e4", "f2f4", "g2g4", "h2h4",
      "b1a3", "b1c3", "g1f3", "g1h3"};
  EXPECT_EQ(AllMoves(p), expected);
}

// Every kind in one list: captures, promotions, seventh-rank pushes, quiets
// (pieces, king, castling), then the terminator.
TEST(MoveGen, AllMovesKindsInOrder) {
  // The knight on a8 is taken by a1a8 among the captures and by b7a8 among the promotions. A pawn
  // capture onto the last rank belongs to the promotions alone, so joining the kinds lists no move
  // twice.
  Position* p = NewBoard("n3k3/1P6/4P3/8/8/8/8/R3K3 w Q - 0 1");
  std::vector<std::string> expected = {
      "a1a8",
      "b7b8q", "b7b8n", "b7b8b", "b7b8r", "b7a8q", "b7a8n", "b7a8b", "b7a8r",
      "e6e7",
      "a1b1", "a1c1", "a1d1", "a1a2", "a1a3", "a1a4", "a1a5", "a1a6", "a1a7",
      "e1d1", "e1f1", "e1d2", "e1e2", "e1f2",
      "e1c1 O-O-O"};
  EXPECT_EQ(AllMoves(p), expected);
  // The list of the next ply starts right after the terminator.
  SearchThread* t = ThreadOf(p);
  // There are 25 moves and one terminator, so the next ply's list starts 26 entries further on. A
  // smaller offset would let the child's moves overwrite the end of the parent's list.
  EXPECT_EQ(t->stack[t->game.ply + 1].moveList, t->stack[t->game.ply].moveList + expected.size() + 1);
}

TEST(MoveGen, CaptureOrderAndTarget) {
  struct Case {
    const char* name;
    const char* fen;
    const char* target;  // nullptr: every enemy piece
    std::vector<std::string> expected;
  } cases[] = {
      // Pawn captures towards the a-file, then towards the h-file, then knights,
      // bishops, rooks, queens, king; the capture onto the eighth rank is a promotion.
      {"white, all targets", "k6r/6P1/8/p1p1p3/1P1P4/2Q2N2/1n5B/K3R3 w - - 0 1", nullptr,
       {"b4a5", "d4c5", "b4c5", "d4e5", "f3e5", "h2e5", "e1e5", "c3b2", "c3c5", "a1b2"}},
      {"black mirrors the directions", "k7/8/8/1p1p4/P1P1P3/8/8/K7 b - - 0 1", nullptr,
       {"b5a4", "d5c4", "b5c4", "d5e4"}},
      // Knight check: captures of the checker only, plus every king capture.
      {"knight checker", "7k/3R4/p7/8/1N6/Q2n1b2/2P1Pn2/4K3 w - - 0 1", "d3",
       {"e2d3", "c2d3", "b4d3", "d7d3", "a3d3", "e1f2"}},
      {"bishop checker", "k7/8/8/b3B3/7Q/8/1PP4R/RN2K3 w - - 0 1", "a5", {"a1a5"}},
      // The en-passant capture comes with the pawn captures whatever the target.
      {"ep with another checker", "4k3/8/8/3pP3/8/5n2/8/6K1 w - d6 0 1", "f3", {"e5d6"}},
      {"ep takes the checking pawn", "4k3/8/8/3pP3/4K3/8/8/8 w - d6 0 1", "d5", {"e5d6", "e4d5"}},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    int target = c.target ? Sq(c.target) : NO_SQUARE;
    if (c.target) {
      // Confirms that the board really has this checker, so that the target passed below is the
      // one a caller would get from CheckSquare.
      EXPECT_EQ(CheckSquare(p, p->sideToMove), target) << c.name;
    }
    // These lists may hold moves that leave the king attacked. With the knight on d3 as target,
    // e1f2 is still listed, although that knight guards f2; sorting such moves out is left to
    // IsLegal.
    EXPECT_EQ(Captures(p, target), c.expected) << c.name;
  }
}

// This is the counterpart of the two en-passant rows above. The generator lists the capture
// whatever piece gives check, so the decision rests with IsLegal, which has to be asked before
// such a move is played.
TEST(MoveGen, EnPassantLegalityDecidedLater) {
  struct Case {
    const char* fen;
    const char* move;
    int legal;
  } cases[] = {
      {"4k3/8/8/3pP3/8/5n2/8/6K1 w - d6 0 1", "e5d6", 0},  // the knight still gives check
      {"4k3/8/8/3pP3/4K3/8/8/8 w - d6 0 1", "e5d6", 1},    // removes the checking pawn
      {"4k3/8/8/3pP3/4K3/8/8/8 w - d6 0 1", "e4d5", 1},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    EXPECT_EQ(IsLegal(p, p->sideToMove, Mv(c.move)), c.legal) << c.fen << " " << c.move;
  }
}

TEST(MoveGen, PromotionOrder) {
  struct Case {
    const char* fen;
    // With 1, each destination gets queen, knight, bishop and rook before the next destination
    // starts; with 0 it gets the queen alone. Pushes come first, then the captures.
    int allKinds;
    std::vector<std::string> expected;
  } cases[] = {
      {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", 1,
       {"e7e8q", "e7e8n", "e7e8b", "e7e8r", "e7d8q", "e7d8n", "e7d8b", "e7d8r"}},
      {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", 0, {"e7e8q", "e7d8q"}},
      {"3rnr1k/4P3/8/8/8/8/8/4K3 w - - 0 1", 1,
       {"e7d8q", "e7d8n", "e7d8b", "e7d8r", "e7f8q", "e7f8n", "e7f8b", "e7f8r"}},
      {"4k3/1P4P1/8/8/8/8/8/4K3 w - - 0 1", 0, {"b7b8q", "g7g8q"}},
      // Black: push, then towards the a-file (c1), then towards the h-file (e1).
      {"4k3/8/8/8/8/8/3p4/2N1N1K1 b - - 0 1", 1,
       {"d2d1q", "d2d1n", "d2d1b", "d2d1r", "d2c1q", "d2c1n", "d2c1b", "d2c1r", "d2e1q", "d2e1n",
        "d2e1b", "d2e1r"}},
      // No capture wraps around the board edge.
      {"7k/P6r/8/8/8/8/8/4K3 w - - 0 1", 0, {"a7a8q"}},
      {"4k3/8/8/8/8/8/P6p/4K3 b - - 0 1", 0, {"h2h1q"}},
      // Own pieces are neither pushed onto nor captured.
      {"3NN2k/4P3/8/8/8/8/8/4K3 w - - 0 1", 1, {}},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    MoveEntry* list = Buffer(p);
    MoveEntry* end = GeneratePromotions(p, p->sideToMove, c.allKinds, list);
    EXPECT_EQ(Names(p, list, end), c.expected) << c.fen << " all kinds " << c.allKinds;
  }
}

TEST(MoveGen, PushesToTheSeventhAreNotQuiets) {
  Position* p = NewBoard("4k3/8/4P3/8/8/8/8/4K3 w - - 0 1");
  // The pawn on e6 can move, yet e6e7 must be missing here. A caller that chains both generators
  // would otherwise get the push twice.
  EXPECT_EQ(Quiets(p, NO_SQUARE), (std::vector<std::string>{"e1d1", "e1f1", "e1d2", "e1e2", "e1f2"}));
  MoveEntry* list = Buffer(p);
  EXPECT_EQ(Names(p, list, GenerateSeventhRankPushes(p, WHITE, list)), std::vector<std::string>{"e6e7"});

  Position* b = NewBoard("4k3/8/8/8/8/4p3/8/K7 b - - 0 1");
  list = Buffer(b);
  EXPECT_EQ(Names(b, list, GenerateSeventhRankPushes(b, BLACK, list)), std::vector<std::string>{"e3e2"});
  for (const std::string& m : Quiets(b, NO_SQUARE)) {
    EXPECT_NE(m, "e3e2");
  }
}

TEST(MoveGen, CastlingComesLastKingSideFirst) {
  Position* p = NewBoard("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  std::vector<std::string> quiets = Quiets(p, NO_SQUARE);
  // Stops the test before the index below is used. The size is unsigned, so subtracting 2 from a
  // shorter list would wrap to a huge index.
  ASSERT_GE(quiets.size(), 2u);
  EXPECT_EQ(quiets[quiets.size() - 2], "e1g1 O-O");
  EXPECT_EQ(quiets.back(), "e1c1 O-O-O");
}

TEST(MoveGen, InCheckQuietsBlockOrMoveTheKing) {
  struct Case {
    const char* name;
    const char* fen;
    const char* checker;
    std::vector<std::string> expected;
  } cases[] = {
      // A knight check cannot be blocked: only the king's steps to empty squares.
      {"knight", "7k/3R4/p7/8/1N6/Q2n1b2/2P1Pn2/4K3 w - - 0 1", "d3", {"e1d1", "e1f1", "e1d2"}},
      // A bishop check on a5-e1: moves onto b4, c3, d2 by every piece kind, then all king steps.
      {"bishop", "k7/8/8/b3B3/7Q/8/1PP4R/RN2K3 w - - 0 1", "a5",
       {"c2c3", "b2b4", "b1d2", "b1c3", "e5c3", "h2d2", "h4b4", "e1d1", "e1f1", "e1d2", "e1e2", "e1f2"}},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    ASSERT_EQ(CheckSquare(p, p->sideToMove), Sq(c.checker)) << c.name;
    // The king's steps are not filtered for attacks: in the bishop case e1d2 is listed although d2
    // lies on the checking diagonal. In the knight case f2 is missing because it holds an enemy
    // piece, which makes that step a capture.
    EXPECT_EQ(Quiets(p, Sq(c.checker)), c.expected) << c.name;
  }
}

// The answer depends on the board after the move. In the first row both pawns leave the fifth
// rank, so a pin test on e5 alone would miss the rook on h5. In the e1f1 row the king itself
// shields f1 from the rook on a1 until it has moved.
TEST(MoveGen, IsLegal) {
  struct Case {
    const char* name;
    const char* fen;
    const char* move;
    // In castling the squares the king starts on, crosses and reaches count, and the rook's do
    // not. An attack on b1 still gives 1, while one on d1 or c1 gives 0 for a king from e1. A king
    // going from b1 to c1 does not cross d1, so an attack there is allowed.
    int legal;
  } cases[] = {
      {"ep exposes the king on the rank", "8/8/8/K2pP2r/8/8/8/4k3 w - d6 0 1", "e5d6", 0},
      {"ep with the rook elsewhere", "8/8/7r/K2pP3/8/8/8/4k3 w - d6 0 1", "e5d6", 1},
      {"pinned knight", "4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3", 0},
      {"pinned rook along the pin", "4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", "e2e5", 1},
      {"pinned rook takes the pinner", "4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", "e2e8", 1},
      {"pinned rook off the pin", "4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", "e2d2", 0},
      {"king steps back along the checking ray", "7k/8/8/8/8/8/8/r3K3 w - - 0 1", "e1f1", 0},
      {"king steps off the checking ray", "7k/8/8/8/8/8/8/r3K3 w - - 0 1", "e1e2", 1},
      {"king takes a defended checker", "4r2k/8/8/8/8/8/4q3/4K3 w - - 0 1", "e1e2", 0},
      {"king takes an undefended checker", "7k/8/8/8/8/8/4q3/4K3 w - - 0 1", "e1e2", 1},
      {"capture of the checker", "7k/8/8/8/4r3/5B2/8/4K3 w - - 0 1", "f3e4", 1},
      {"move that ignores the check", "7k/8/8/8/4r3/5B2/8/4K3 w - - 0 1", "f3g4", 0},
      {"castling through an attacked square", "5r1k/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1 O-O", 0},
      {"the other castling is fine", "5r1k/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1 O-O-O", 1},
      {"castling onto an attacked square", "6rk/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1 O-O", 0},
      {"castling out of check, king side", "4r2k/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1 O-O", 0},
      {"castling out of check, queen side", "4r2k/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1 O-O-O", 0},
      {"only the rook's path attacked (b1)", "1r5k/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1 O-O-O", 1},
      {"the rook itself attacked", "k6r/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1 O-O", 1},
      {"d1 attacked", "3r3k/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1 O-O-O", 0},
      {"c1 attacked", "2r4k/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1 O-O-O", 0},
      {"black through f8", "r3k2r/8/8/8/8/8/8/5R1K b kq - 0 1", "e8g8 O-O", 0},
      {"black queen side", "r3k2r/8/8/8/8/8/8/5R1K b kq - 0 1", "e8c8 O-O-O", 1},
      {"960 king b1 rook a1", "k7/8/8/8/8/8/8/RK6 w Q - 0 1", "b1c1 O-O-O", 1},
      {"960 rook's destination attacked", "k2r4/8/8/8/8/8/8/RK6 w Q - 0 1", "b1c1 O-O-O", 1},
      {"960 king's destination attacked", "k1r5/8/8/8/8/8/8/RK6 w Q - 0 1", "b1c1 O-O-O", 0},
      {"960 king stays, rook's destination attacked", "4kr2/8/8/8/8/8/8/6KR w K - 0 1", "g1g1 O-O", 1},
      // The castling rook leaves b1 and opens the back rank from a1 to c1.
      {"960 rook uncovers an enemy rook", "4k3/8/8/8/8/8/8/rR3K2 w Q - 0 1", "f1c1 O-O-O", 0},
      {"960 rook uncovers an enemy queen", "4k3/8/8/8/8/8/8/qR3K2 w Q - 0 1", "f1c1 O-O-O", 0},
      {"960 nothing behind the rook", "4k3/8/8/8/8/8/8/nR3K2 w Q - 0 1", "f1c1 O-O-O", 1},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    EXPECT_EQ(IsLegal(p, p->sideToMove, Mv(c.move)), c.legal) << c.name << ": " << c.fen << " " << c.move;
  }
  // MOVE_NONE is refused even in a position where White has plenty of legal moves.
  EXPECT_EQ(IsLegal(NewBoard(StartFen), WHITE, MOVE_NONE), 0);
}

TEST(MoveGen, Chess960CastlingGeometry) {
  Position* p = NewBoard("k7/8/8/8/8/8/8/RK6 w Q - 0 1");
  ASSERT_EQ(p->castlingRights, RIGHT_WHITE_QUEEN);
  EXPECT_EQ(p->castleRook[1], Sq("a1"));
  // Index 1 is White's queen side. The king goes from b1 to c1 and the rook from a1 to d1, so c1
  // and d1 must be empty. The squares a1 and b1 are left out because the two castling pieces stand
  // on them.
  EXPECT_EQ(p->castlePath[1], Bit(Sq("c1")) | Bit(Sq("d1")));
  EXPECT_EQ(Quiets(p, NO_SQUARE).back(), "b1c1 O-O-O");
  // One board has a knight on c1 and the other has one on d1, so each square is shown to block by
  // itself. The castling must be absent from the list, not just refused later by IsLegal.
  for (const char* blocked : {"k7/8/8/8/8/8/8/RKN5 w Q - 0 1", "k7/8/8/8/8/8/8/RK1N4 w Q - 0 1"}) {
    for (const std::string& m : Quiets(NewBoard(blocked), NO_SQUARE)) {
      EXPECT_NE(m, "b1c1 O-O-O") << blocked;
    }
  }
  // The king lands on its own rook: the entry's target byte is that rook.
  Position* q = NewBoard("4k3/8/8/8/8/8/8/4K1R1 w K - 0 1");
  MoveEntry* list = Buffer(q);
  MoveEntry* end = GenerateQuiets(q, WHITE, list, NO_SQUARE);
  ASSERT_NE(list, end);
  // Castling is emitted last, so it is the entry just before the end. The assertion above keeps
  // this from reading in front of an empty list.
  MoveEntry castle = end[-1];
  EXPECT_EQ(castle.move, Mv("e1g1 O-O"));
  EXPECT_EQ(castle.target, PieceCode(WHITE, ROOK));
  // And the rook-uncovering castling is still generated; only the legality test refuses it.
  EXPECT_EQ(Quiets(NewBoard("4k3/8/8/8/8/8/8/rR3K2 w Q - 0 1"), NO_SQUARE).back(), "f1c1 O-O-O");
}

// Only checks given by the moved piece itself are expected. In the queen row h1h2 counts because
// h2 sees e5 along a diagonal, although the queen moved along a file, so a queen needs both kinds
// of line tested from each destination.
TEST(MoveGen, QuietChecks) {
  struct Case {
    const char* name;
    const char* fen;
    std::vector<std::string> expected;  // compared as sets
  } cases[] = {
      {"pawn single push", "8/8/8/4k3/8/5P2/8/K7 w - - 0 1", {"f3f4"}},
      {"pawn double push", "8/8/8/4k3/8/8/3P4/K7 w - - 0 1", {"d2d4"}},
      {"push to the seventh is tactical", "4k3/8/3P4/8/8/8/8/K7 w - - 0 1", {}},
      {"black pushes", "k7/5p2/3p4/8/4K3/8/8/8 b - - 0 1", {"d6d5", "f7f5"}},
      {"knight", "8/8/8/4k3/8/8/1N6/K7 w - - 0 1", {"b2d3", "b2c4"}},
      {"bishop", "8/8/8/4k3/8/B7/8/K7 w - - 0 1", {"a3b2", "a3d6"}},
      {"rook", "8/8/8/4k3/8/8/8/K6R w - - 0 1", {"h1e1", "h1h5"}},
      {"queen", "8/8/8/4k3/8/8/8/K6Q w - - 0 1", {"h1e1", "h1h2", "h1e4", "h1d5", "h1h5", "h1h8"}},
      // The knight's other moves uncover the rook: only its direct checks count.
      {"no discovered checks", "4k3/8/8/8/4N3/8/8/K3R3 w - - 0 1", {"e4d6", "e4f6"}},
      {"no capturing checks", "4k3/8/8/8/3Rp3/8/8/K7 w - - 0 1", {"d4d8"}},
      // Castling would check from f1, but only the rook's own moves count.
      {"no castling, no king moves", "5k2/8/8/8/8/8/8/4K2R w K - 0 1", {"h1f1", "h1h8"}},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    EXPECT_EQ(Sorted(QuietChecks(p)), Sorted(c.expected)) << c.name << ": " << c.fen;
  }
}

// Pawns, knights, bishops, rooks, queens: the kinds come out in that order.
TEST(MoveGen, QuietChecksByKind) {
  // The knight, bishop, rook and queen each have a quiet check against h8, among them h4g6, d2c3
  // and c1c8. There are no pawns, so the last loop does not ask for a pawn check.
  Position* p = NewBoard("7k/8/8/8/Q6N/8/3B4/K1R5 w - - 0 1");
  MoveEntry* list = Buffer(p);
  MoveEntry* end = GenerateQuietChecks(p, WHITE, list);
  std::vector<int> kinds;
  for (MoveEntry* e = list; e != end; ++e) kinds.push_back(TypeOf(e->piece));
  // This relies on the type codes rising from pawn to queen, which makes a list in the right
  // emission order already sorted.
  EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end())) << Join(Names(p, list, end));
  for (int type : {KNIGHT, BISHOP, ROOK, QUEEN})
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), type), kinds.end()) << "no quiet check by type " << type;
}

// Over the suite positions and their children: exactly the quiet non-king
// moves whose piece attacks the enemy king from its destination.
TEST(MoveGen, QuietChecksMatchDirectChecksAmongQuiets) {
  REQUIRE_SHARED_DATA(dir);
  std::vector<std::string> fens = SuiteFens(dir, "standard.epd");
  std::vector<std::string> fischer = SuiteFens(dir, "fischer.epd");
  for (size_t i = 0; i < fischer.size(); i += 20) fens.push_back(fischer[i]);
  ASSERT_FALSE(fens.empty());

  // This finds the same moves a slower way: it generates all quiets, works out what the moved
  // piece attacks from its destination, and keeps those that hit the enemy king. The list argument
  // says where in the buffer it may start writing.
  auto check = [](Position* p, MoveEntry* list) {
    int side = p->sideToMove;
    int enemyKing = p->kingSquare[side ^ 1];
    Bitboard occ = Occupancy(p);
    std::vector<std::string> expected;
    MoveEntry* end = GenerateQuiets(p, side, list, NO_SQUARE);
    for (MoveEntry* e = list; e != end; ++e) {
      int type = TypeOf(e->piece), from = MoveFrom(e->move), to = MoveTo(e->move);
      // This leaves out castling too, since its entry names the king as mover, even where the rook
      // would give check.
      if (type == KING) continue;
      Bitboard after = (occ & ~Bit(from)) | Bit(to);
      Bitboard attacks = type == PAWN     ? PawnAttacks[side][to]
                         : type == KNIGHT ? KnightAttacks[to]
                         : type == BISHOP ? BishopAttacks(to, after)
                         : type == ROOK   ? RookAttacks(to, after)
                                          : BishopAttacks(to, after) | RookAttacks(to, after);
      // The attacks are those of the moved piece alone, so a check uncovered behind it is not
      // expected.
      if (attacks & Bit(enemyKing)) expected.push_back(Name(e->move, e->piece));
    }
    EXPECT_EQ(Sorted(QuietChecks(p, end)), Sorted(expected)) << BoardFen(p);
  };

  for (const std::string& fen : fens) {
    Position* p = NewBoard(fen.c_str());
    MoveEntry* list = Buffer(p);
    // This must run before the full list is built, because it writes from the same start and would
    // overwrite it.
    check(p, list);
    int side = p->sideToMove;
    MoveEntry* end = GenerateCaptures(p, side, list, NO_SQUARE);
    end = GeneratePromotions(p, side, 1, end);
    end = GenerateSeventhRankPushes(p, side, end);
    end = GenerateQuiets(p, side, end, NO_SQUARE);
    for (MoveEntry* e = list; e != end; ++e) {
      if (!IsLegal(p, side, e->move)) continue;
      MakeMove(p, e->move);
      // The check on the child position writes from the end onwards; starting at the front would
      // overwrite the moves this loop has still to visit. The unmake then restores the board that
      // the remaining entries belong to.
      check(p, end);
      UnmakeMove(p);
    }
  }
}

TEST(MoveGen, MoveTraits) {
  struct Case {
    const char* name;
    const char* fen;
    const char* move;
    // Traits are combined as bits, with ranks counted from the mover's side. A push or an
    // en-passant capture onto the sixth sets the sixth-rank bit, while an ordinary capture there
    // sets just the capture bit. On the seventh, captures carry the rank bit as well.
    int traits;
  } cases[] = {
      {"quiet", "4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "g1f3", 0},
      {"capture", "4k3/8/8/8/8/5p2/8/4K1N1 w - - 0 1", "g1f3", TRAIT_CAPTURE},
      {"direct check", "4k3/8/8/8/4N3/8/8/4K3 w - - 0 1", "e4f6", TRAIT_CHECK},
      {"no check", "4k3/8/8/8/4N3/8/8/4K3 w - - 0 1", "e4c5", 0},
      {"capture with check", "4k3/8/5p2/8/4N3/8/8/4K3 w - - 0 1", "e4f6", TRAIT_CAPTURE | TRAIT_CHECK},
      {"discovered check through the origin", "4k3/8/8/8/4N3/8/8/4R1K1 w - - 0 1", "e4c3", TRAIT_CHECK},
      {"white en passant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", TRAIT_CAPTURE | TRAIT_PAWN_SIXTH},
      {"black en passant", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "d4e3", TRAIT_CAPTURE | TRAIT_PAWN_SIXTH},
      {"white push to the sixth", "4k3/8/8/4P3/8/8/8/4K3 w - - 0 1", "e5e6", TRAIT_PAWN_SIXTH},
      {"capture onto the sixth", "4k3/8/3p4/4P3/8/8/8/4K3 w - - 0 1", "e5d6", TRAIT_CAPTURE},
      {"white push to the seventh", "4k3/8/4P3/8/8/8/8/4K3 w - - 0 1", "e6e7", TRAIT_PAWN_SEVENTH},
      {"push to the seventh with check", "3k4/8/4P3/8/8/8/8/4K3 w - - 0 1", "e6e7",
       TRAIT_PAWN_SEVENTH | TRAIT_CHECK},
      {"capture onto the seventh with check", "4k3/3r4/4P3/8/8/8/8/4K3 w - - 0 1", "e6d7",
       TRAIT_CAPTURE | TRAIT_CHECK | TRAIT_PAWN_SEVENTH},
      {"promotion", "8/4P3/8/8/8/7k/8/4K3 w - - 0 1", "e7e8q", TRAIT_PAWN_LAST_RANK},
      {"queen promotion checks", "k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", TRAIT_PAWN_LAST_RANK | TRAIT_CHECK},
      {"knight promotion does not", "k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8n", TRAIT_PAWN_LAST_RANK},
      {"knight promotion checks", "8/4P3/3k4/8/8/8/8/4K3 w - - 0 1", "e7e8n", TRAIT_PAWN_LAST_RANK | TRAIT_CHECK},
      {"queen promotion does not", "8/4P3/3k4/8/8/8/8/4K3 w - - 0 1", "e7e8q", TRAIT_PAWN_LAST_RANK},
      {"bishop promotion does not", "8/4P3/3k4/8/8/8/8/4K3 w - - 0 1", "e7e8b", TRAIT_PAWN_LAST_RANK},
      {"capturing queen promotion checks", "3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8q",
       TRAIT_CAPTURE | TRAIT_PAWN_LAST_RANK | TRAIT_CHECK},
      {"capturing knight promotion", "3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8n",
       TRAIT_CAPTURE | TRAIT_PAWN_LAST_RANK},
      {"black push to its seventh", "4k3/8/8/8/8/4p3/8/K7 b - - 0 1", "e3e2", TRAIT_PAWN_SEVENTH},
      {"black promotion", "4k3/8/8/8/8/8/4p3/K7 b - - 0 1", "e2e1n", TRAIT_PAWN_LAST_RANK},
      {"black push to its sixth", "4k3/8/8/8/4p3/8/8/K7 b - - 0 1", "e4e3", TRAIT_PAWN_SIXTH},
      {"black double step", "4k3/4p3/8/8/8/8/8/K7 b - - 0 1", "e7e5", 0},
      {"white double step", "4k3/8/8/8/8/8/4P3/K7 w - - 0 1", "e2e4", 0},
      // A Chess960 castling king that lands on its own rook captures nothing.
      {"960 king onto its own rook", "4k3/8/8/8/8/8/8/4K1R1 w K - 0 1", "e1g1 O-O", 0},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    // The classifier sees the board before the move, so it has to work out the check in advance,
    // and for a promotion with the new piece. With the king on d6, e7e8n gives check and e7e8q
    // does not.
    MoveEntry e = EntryFor(p, Mv(c.move));
    // The comparison is for equality, so an extra trait fails just like a missing one. In the last
    // row the target byte is the king's own rook, so a nonzero target alone does not prove a
    // capture.
    EXPECT_EQ(MoveTraits(p, p->sideToMove, &e), c.traits) << c.name << ": " << c.fen << " " << c.move;
  }
}
