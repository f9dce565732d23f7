// Staged move picker: hand-out order, ordering scores and the ordering tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "core/makemove.h"
#include "core/movegen.h"
#include "core/see.h"
#include "search/picker.h"
#include "test_support.h"

namespace {

// Tests a staged move generator and the tables that feed its ordering, by comparing the complete
// sequence of moves and scores with expected lists. Most picker tests set up a board, fill
// killers, counter moves, follow-ups or history on its SearchThread, then drain the picker through
// PickAll and compare order, score and completeness. Play builds the preceding moves first,
// because bonuses are looked up through the currentMove pointers of earlier plies and quiet moves
// at ply 1 score 0. The suite test repeats this on positions read from files and one move below
// them, rebuilding each expected score from the exchange value. The table tests skip the picker
// and call the reward, penalty and reset functions directly.
constexpr uint16_t MAIN_SEARCH = 0x70;
constexpr uint16_t MAIN_NO_HASH = 0x60;
constexpr uint16_t QS_FIRST_PLY = 0xA0;
constexpr uint16_t QS_DEEPER = 0x20;

// Both tables are indexed by the type of the captured piece, with 0 for an empty destination:
// pushes, promotions without capture and en passant. A good capture also loses the attacker's
// type, so among equal victims the cheaper attacker leads: pawn takes rook is 240 - 1 = 239, queen
// takes rook would be 240 - 5 = 235. A bad capture keeps the table value whatever the attacker,
// which places it in the same range as quiet moves.
const int GOOD_CAPTURE[6] = {210, 220, 230, 230, 240, 250};
const int BAD_CAPTURE[6] = {2, 4, 12, 12, 16, 20};



std::string Text(Move m) {
  if (m == MOVE_NONE) return "null";
  std::string s = std::string(SquareNames[MoveFrom(m)]) + SquareNames[MoveTo(m)];
  if (m & FLAG_ROOK) s += "/r";
  if (m & FLAG_BISHOP) s += "/b";
  if (m & FLAG_KNIGHT) s += "/n";
  if (m & FLAG_QUEEN) s += "/q";
  return s;
}

std::string Sequence(const std::vector<MoveEntry>& list) {
  std::string s;
  for (const MoveEntry& e : list) s += Text(e.move) + "(" + std::to_string(e.score) + ") ";
  return s;
}

// Sets the board's current ply up with `options` and copies out every entry handed out.
std::vector<MoveEntry> PickAll(Position* p, uint16_t options, Move hash = MOVE_NONE) {
  SearchThread* t = ThreadOf(p);
  StackEntry* st = &t->stack[t->game.ply];
  StartPicking(st, options, CheckSquare(p, p->sideToMove), hash);
  std::vector<MoveEntry> out;
  while (MoveEntry* e = NextMove(ThreadOf(p))) {
    // The entry is copied because the pointer leads into the picker's own list, which a later pick
    // on the same ply writes again. Tests can therefore hold the result of one pick while they run
    // another.
    out.push_back(*e);
    // No position here comes near 600 entries, so reaching the limit means NextMove keeps
    // repeating itself. The test then fails with a message instead of hanging.
    if (out.size() > 600) {
      ADD_FAILURE() << "the picker does not come to an end";
      break;
    }
  }
  return out;
}

// Runs one generator outside the picker, which gives tests the raw generation order to compare
// with. The generator returns the end of what it wrote, so the vector is built from that range and
// needs no terminator. The checker's square is passed just as PickAll passes it.
std::vector<MoveEntry> Generated(MoveEntry* (*generate)(const Position*, int, MoveEntry*, int), const Position* p) {
  MoveEntry buffer[256];
  MoveEntry* end = generate(p, p->sideToMove, buffer, CheckSquare(p, p->sideToMove));
  return std::vector<MoveEntry>(buffer, end);
}

std::vector<Move> Moves(const std::vector<MoveEntry>& list) {
  std::vector<Move> moves;
  for (const MoveEntry& e : list) moves.push_back(e.move);
  return moves;
}

// The result points into `list` and dies with it. A temporary list is fine only when the pointer
// is used up within the same statement, as in OrderIndex(Find(Generated(...), m)). Callers that
// keep the pointer must keep the vector too.
const MoveEntry* Find(const std::vector<MoveEntry>& list, Move m) {
  for (const MoveEntry& e : list)
    if (e.move == m) return &e;
  return nullptr;
}

int ScoreOf(const std::vector<MoveEntry>& list, Move m) {
  const MoveEntry* e = Find(list, m);
  EXPECT_NE(e, nullptr) << Text(m) << " not handed out";
  // EXPECT_NE does not stop the test, so a missing move still needs a return value; -1000 matches
  // no score expected here and the following comparison fails as well instead of reading through
  // null.
  return e ? e->score : -1000;
}

// The line from the root as the search keeps it: at each ply `currentMove` is the
// entry of the move played there (move 0 for a null move).
struct Line {
  // The search stack stores pointers to these entries, so a Line must stay alive and in place for
  // as long as its position is picked from. An array keeps earlier entries where they are when
  // another move is added. Play does not check the limit of eight.
  MoveEntry played[8];
  int count = 0;
};

// Plays a move and leaves the stack as the picker expects to find it. The order matters: piece and
// target are read from the board before the move changes it, and currentMove is stored at the ply
// the move is played from, before MakeMove or MakeNullMove advances the ply.
void Play(Position* p, Line& line, Move m) {
  SearchThread* t = ThreadOf(p);
  MoveEntry& e = line.played[line.count++];
  e.move = m;
  e.score = 0;
  // A null move's entry still names a piece, so a lookup that ignores the null
  // would find whatever the test stored under that key.
  e.piece = static_cast<uint8_t>(m ? p->squares[MoveFrom(m)] : PieceCode(p->sideToMove, KING));
  e.target = static_cast<uint8_t>(m ? p->squares[MoveTo(m)] : 0);
  t->stack[t->game.ply].currentMove = &e;
  if (m) MakeMove(p, m);
  else MakeNullMove(p);
  // The ply has advanced by now, so this sets the list start of the new position. It can begin at
  // the front of the buffer because the moves already played live in the Line and no earlier list
  // has to survive.
  t->stack[t->game.ply].moveList = t->moveBuffer;
}

// History value giving a quiet move the base score `base` (0..79).
int HistoryForBase(int base) { return (base * HISTORY_MAX + 79) / 80; }

}  // namespace

// ---------------------------------------------------------------------------
// Hash move and stage order

// Pawn takes a rook for a good exchange, the queen takes it for -60 (bad), the rest is quiet.
const char GOOD_AND_BAD[] = "3r3k/3r4/8/3r4/4P3/8/8/K2Q4 w - - 0 1";

// The hash move is handed out twice, once in front with 255 and once more in its ordinary place
// with its ordinary score, so a caller has to expect the repeat. The last two rows show that both
// the option and a move are needed: without 0x10 the hash move is ignored, and with it a null move
// adds no leading entry.
TEST(MovePicker, HashMoveFirstThenAgainInItsStage) {
  struct Case {
    Move hash;
    uint16_t options;
    bool first;  // the hash move leads with 255
  } cases[] = {
      {Mv("e4d5"), MAIN_SEARCH, true},  // a good capture
      {Mv("d1d5"), MAIN_SEARCH, true},  // a bad capture
      {Mv("e4e5"), MAIN_SEARCH, true},  // a quiet move
      {Mv("a1b1"), MAIN_SEARCH, true},
      {Mv("e4d5"), MAIN_NO_HASH, false},
      {MOVE_NONE, MAIN_SEARCH, false},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(GOOD_AND_BAD);
    std::vector<MoveEntry> quiets = Generated(GenerateQuiets, p);
    std::vector<MoveEntry> out = PickAll(p, c.options, c.hash);
    std::vector<Move> expected;
    if (c.first) expected.push_back(c.hash);
    expected.push_back(Mv("e4d5"));
    expected.push_back(Mv("d1d5"));
    for (const MoveEntry& e : quiets) expected.push_back(e.move);
    EXPECT_EQ(Moves(out), expected) << Text(c.hash) << " options " << c.options << ": " << Sequence(out);
    // The EXPECT_EQ above lets the loop go on after a mismatch, so a short list has to be left
    // here. Three entries leave at least two once the leading one is erased, enough for out[0] and
    // out[1] below.
    if (out.size() < 3) continue;
    if (c.first) {
      EXPECT_EQ(out[0].score, 255);
      EXPECT_EQ(out[0].piece, p->squares[MoveFrom(c.hash)]);
      EXPECT_EQ(out[0].target, p->squares[MoveTo(c.hash)]);
      // Dropping the leading entry puts both kinds of case on the same indices: the good capture
      // at 0, the bad one at 1, quiet moves from 2.
      out.erase(out.begin());
    }
    EXPECT_EQ(out[0].score, 240 - PAWN);
    EXPECT_EQ(out[1].score, BAD_CAPTURE[ROOK]);
    for (size_t i = 2; i < out.size(); ++i) EXPECT_EQ(out[i].score, 0) << Text(out[i].move) << " at the root";
  }
}

TEST(MovePicker, RootQuietMovesComeInGenerationOrder) {
  // At ply 1 quiet moves are not scored, whatever the killers say.
  Position* p = NewBoard(StartFen);
  SearchThread* t = ThreadOf(p);
  ResetOrderingTables(t);
  t->stack[1].killer1 = Mv("g1f3");
  t->stack[1].killer2 = Mv("e2e4");
  // Below the root this history would give d2d4 a base of 79, far ahead of the other quiet moves.
  // Leaving it in generation order with score 0 therefore shows that the tables are not consulted
  // at ply 1. The temporary vector lives until the end of the statement, long enough for
  // OrderIndex.
  t->history[OrderIndex(Find(Generated(GenerateQuiets, p), Mv("d2d4")))] = HISTORY_MAX - 1;
  std::vector<MoveEntry> out = PickAll(p, MAIN_SEARCH);
  EXPECT_EQ(Moves(out), Moves(Generated(GenerateQuiets, p))) << Sequence(out);
  for (const MoveEntry& e : out) EXPECT_EQ(e.score, 0) << Text(e.move);
}

TEST(MovePicker, LowScoresGoOutInListOrder) {
  // Promotions onto a8 capture a rook (good); those onto b8 are refuted by it (bad,
  // score 2); once a 2 is selected the rest follows in list order.
  Position* p = NewBoard("r6k/1P6/8/8/8/8/8/K7 w - - 0 1");
  std::vector<MoveEntry> out = PickAll(p, MAIN_SEARCH);
  const char* expected[] = {"b7a8q", "b7a8n", "b7a8b", "b7a8r", "b7b8q", "b7b8n",
                            "b7b8b", "b7b8r", "a1b1",  "a1a2",  "a1b2"};
  // The promotion piece does not enter the score, only the pawn and the victim do. All four
  // promotions on a8 therefore tie at 240 - 1 = 239, and all four on b8 tie at BAD_CAPTURE[0] = 2.
  const int scores[] = {239, 239, 239, 239, 2, 2, 2, 2, 0, 0, 0};
  ASSERT_EQ(out.size(), std::size(expected)) << Sequence(out);
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].move, Mv(expected[i])) << i << ": " << Sequence(out);
    EXPECT_EQ(out[i].score, scores[i]) << expected[i];
  }
}

// ---------------------------------------------------------------------------
// Capture scores

TEST(MovePicker, CaptureScores) {
  // Each row checks one move under both scoring methods. The main search asks the exchange value
  // first, quiescence does not: d1d5 with exchange -60 scores 16 in the main search but 240 - 5 =
  // 235 in quiescence. A -1 means different things in the two columns: in mainScore it marks a
  // quiet move that is still handed out with 0, in qsScore a move that must be absent.
  struct Case {
    const char* fen;
    const char* move;
    int mainScore;  // 0x70: by static exchange
    int qsScore;    // 0x20: victim and attacker only; -1 when not produced
  } cases[] = {
      // Exchange -50: N takes P, R takes N, N takes R, R takes N.
      {"3r3k/3r4/8/3p4/5N2/2N5/8/K7 w - - 0 1", "c3d5", BAD_CAPTURE[PAWN], 220 - KNIGHT},
      {"3r3k/3r4/8/3p4/5N2/2N5/8/K7 w - - 0 1", "f4d5", BAD_CAPTURE[PAWN], 220 - KNIGHT},
      // Exchange 0: pawn takes a pawn defended by a pawn.
      {"7k/8/2p5/3p4/4P3/8/8/K7 w - - 0 1", "e4d5", 220 - PAWN, 220 - PAWN},
      // Exchange -60 and +450 on the same rook.
      {GOOD_AND_BAD, "d1d5", BAD_CAPTURE[ROOK], 240 - QUEEN},
      {GOOD_AND_BAD, "e4d5", 240 - PAWN, 240 - PAWN},
      // Promotions: free push, push onto a defended square, capture of a rook.
      {"7k/P7/8/8/8/8/8/K7 w - - 0 1", "a7a8q", 210 - PAWN, 210 - PAWN},
      {"7k/P7/8/8/8/8/8/K7 w - - 0 1", "a7a8n", 210 - PAWN, -1},
      {"7k/P7/8/8/8/8/8/K7 w - - 0 1", "a7a8r", 210 - PAWN, -1},
      {"r6k/1P6/8/8/8/8/8/K7 w - - 0 1", "b7b8q", BAD_CAPTURE[0], 210 - PAWN},
      {"r6k/1P6/8/8/8/8/8/K7 w - - 0 1", "b7a8q", 240 - PAWN, 240 - PAWN},
      {"r6k/1P6/8/8/8/8/8/K7 w - - 0 1", "b7a8b", 240 - PAWN, -1},
      // Pushes onto the seventh rank, free and attacked.
      {"7k/8/P7/8/8/8/8/K7 w - - 0 1", "a6a7", 210 - PAWN, 210 - PAWN},
      {"7k/1r6/P7/8/8/8/8/K7 w - - 0 1", "a6a7", BAD_CAPTURE[0], 210 - PAWN},
      {"7k/1r6/P7/8/8/8/8/K7 w - - 0 1", "a6b7", 240 - PAWN, 240 - PAWN},
      {"k7/8/8/8/8/p7/8/7K b - - 0 1", "a3a2", 210 - PAWN, 210 - PAWN},
      // En passant: the destination square is empty.
      {"7k/8/8/3Pp3/8/8/8/K7 w - e6 0 1", "d5e6", 210 - PAWN, 210 - PAWN},
      {"4r2k/8/8/3Pp3/8/8/8/K7 w - e6 0 1", "d5e6", BAD_CAPTURE[0], 210 - PAWN},
      // King captures: free, and into a defended square (exchange 100 - 9999).
      {"7k/8/8/8/8/8/1p6/K7 w - - 0 1", "a1b2", 220 - KING, 220 - KING},
      {"7k/8/8/8/8/2p5/1p6/K7 w - - 0 1", "a1b2", BAD_CAPTURE[PAWN], 220 - KING},
      // Black captures, and the queen as victim.
      {"k7/8/8/8/8/8/1q6/1R5K b - - 0 1", "b2b1", 240 - QUEEN, 240 - QUEEN},
      {"k7/8/8/8/8/8/1q6/1R5K w - - 0 1", "b1b2", 250 - ROOK, 250 - ROOK},
      {"k7/8/8/8/8/3n4/1q6/1R5K w - - 0 1", "b1b2", 250 - ROOK, 250 - ROOK},
      {"k7/8/8/8/8/3n4/1q6/1R5K w - - 0 1", "h1h2", -1, -1},
  };
  for (const Case& c : cases) {
    Move m = Mv(c.move);
    Position* p = NewBoard(c.fen);
    std::vector<MoveEntry> main = PickAll(p, MAIN_SEARCH);
    const MoveEntry* e = Find(main, m);
    if (c.mainScore < 0) {
      // h1h2 is quiet: no score but the root's 0.
      ASSERT_NE(e, nullptr) << c.fen << " " << c.move;
      EXPECT_EQ(e->score, 0);
    } else {
      ASSERT_NE(e, nullptr) << c.fen << " " << c.move << ": " << Sequence(main);
      EXPECT_EQ(e->score, c.mainScore) << c.fen << " " << c.move;
      std::vector<Move> moves = Moves(main);
      // No hash move was given, so a second copy would mean that two stages handed out the same
      // move, for example a promotion counted both as tactical and as quiet.
      EXPECT_EQ(std::count(moves.begin(), moves.end(), m), 1) << c.fen << " " << c.move;
    }
    // Picks again on the same board and ply. `e` stays valid because it points into the copied
    // vector `main`, not into the picker's buffer.
    std::vector<MoveEntry> qs = PickAll(p, QS_DEEPER);
    const MoveEntry* q = Find(qs, m);
    if (c.qsScore < 0) {
      EXPECT_EQ(q, nullptr) << c.fen << " " << c.move << " in quiescence: " << Sequence(qs);
    } else {
      ASSERT_NE(q, nullptr) << c.fen << " " << c.move << " in quiescence: " << Sequence(qs);
      EXPECT_EQ(q->score, c.qsScore) << c.fen << " " << c.move << " in quiescence";
    }
  }
}

// The values fit a pawn of 100, a knight of 350, a rook of 550 and a queen of 1060. Nxd5 is 100 -
// 350 + 550 - 350 = -50, Qxd5 is 550 - 1060 + 550 - 100 = -60, and exd5 is 550 - 100 = 450 because
// White stops before losing the queen. The score tests split good from bad between -50 and 0.
TEST(MovePicker, ExchangeOfMinusFiftyIsBadZeroIsGood) {
  // Exchange values of the cases above, so a change there shows here first.
  struct Case {
    const char* fen;
    const char* move;
    int see;
  } cases[] = {
      {"3r3k/3r4/8/3p4/5N2/2N5/8/K7 w - - 0 1", "c3d5", -50},
      {"7k/8/2p5/3p4/4P3/8/8/K7 w - - 0 1", "e4d5", 0},
      {GOOD_AND_BAD, "d1d5", -60},
      {GOOD_AND_BAD, "e4d5", 450},
  };
  for (const Case& c : cases) {
    Position* p = NewBoard(c.fen);
    Move m = Mv(c.move);
    EXPECT_EQ(SeeMove(p, p->sideToMove, MoveFrom(m), MoveTo(m)), c.see) << c.fen << " " << c.move;
  }
}

// ---------------------------------------------------------------------------
// Quiet-move scores below the root

namespace {

// GOOD_AND_BAD with white to move at ply 2, after black's Kg8-h8.
Position* GoodAndBadAtPly2(Line& line) {
  Position* p = NewBoard("3r2k1/3r4/8/3r4/4P3/8/8/K2Q4 b - - 0 1");
  ResetOrderingTables(ThreadOf(p));
  // Black's king move exists only to bring White to ply 2, the first ply at which the tests expect
  // scored quiet moves. The reset before it leaves every history entry on its start value, so an
  // untouched quiet move has base 5.
  Play(p, line, Mv("g8h8"));
  return p;
}

}  // namespace

TEST(MovePicker, BadCapturesCompeteWithQuietMovesByScore) {
  // The queen's capture scores 16; e4e5 gets the history base of the row, Kb1 0,
  // every other quiet move the start value's 5.
  struct Case {
    int e5Base;
    // The row with base 16 is the tie: with equal scores the capture goes first, so e4e5 needs at
    // least 17 to overtake it.
    bool e5First;
  } cases[] = {{30, true}, {17, true}, {16, false}, {15, false}};
  for (const Case& c : cases) {
    Line line;
    Position* p = GoodAndBadAtPly2(line);
    SearchThread* t = ThreadOf(p);
    ASSERT_EQ(t->game.ply, 2);
    std::vector<MoveEntry> quiets = Generated(GenerateQuiets, p);
    t->history[OrderIndex(Find(quiets, Mv("e4e5")))] = HistoryForBase(c.e5Base);
    // With base 0 Kb1 is the only quiet move below the start value's 5, which makes it the
    // expected last entry in each row.
    t->history[OrderIndex(Find(quiets, Mv("a1b1")))] = 0;
    std::vector<MoveEntry> out = PickAll(p, MAIN_SEARCH);
    ASSERT_EQ(out.size(), 2 + quiets.size()) << Sequence(out);
    EXPECT_EQ(out[0].move, Mv("e4d5"));
    std::vector<Move> moves = Moves(out);
    size_t e5 = std::find(moves.begin(), moves.end(), Mv("e4e5")) - moves.begin();
    size_t qxd5 = std::find(moves.begin(), moves.end(), Mv("d1d5")) - moves.begin();
    EXPECT_EQ(e5 < qxd5, c.e5First) << "base " << c.e5Base << ": " << Sequence(out);
    EXPECT_EQ(out[e5].score, c.e5Base);
    EXPECT_EQ(out[qxd5].score, BAD_CAPTURE[ROOK]);
    if (c.e5Base > 5) {
      // Index 0 holds the good capture. If the later of the two moves stands at 2, they fill
      // places 1 and 2 between them, ahead of every quiet move with score 5.
      EXPECT_EQ(std::max(e5, qxd5), 2u) << Sequence(out);
    }
    EXPECT_EQ(out.back().move, Mv("a1b1")) << Sequence(out);
    for (const MoveEntry& e : out) {
      if (e.move != Mv("e4d5") && e.move != Mv("d1d5") && e.move != Mv("e4e5") && e.move != Mv("a1b1")) {
        EXPECT_EQ(e.score, 5) << Text(e.move);
      }
    }
  }
}

TEST(MovePicker, LowScoresGoOutInListOrderBelowTheRoot) {
  // Every quiet move on history 0 but Qg4 and Kb1 (base 1). Selection swaps each
  // chosen entry into the current slot; once a score of 2 or less has been chosen
  // the rest follows in list order.
  struct Case {
    // With base 2, Qg4 itself ends the selection, so Kb1 stays where the list has it although its
    // 1 beats the zeros around it. With base 3 one more selection follows: Kb1 is the best of the
    // rest and moves up, and its own score of 1 then ends the selection.
    int g4Base;
    bool kb1Selected;  // Kb1 is still chosen by score after Qg4
  } cases[] = {{2, false}, {3, true}};
  for (const Case& c : cases) {
    Line line;
    Position* p = GoodAndBadAtPly2(line);
    SearchThread* t = ThreadOf(p);
    for (int& h : t->history) h = 0;
    std::vector<MoveEntry> quiets = Generated(GenerateQuiets, p);
    t->history[OrderIndex(Find(quiets, Mv("d1g4")))] = HistoryForBase(c.g4Base);
    t->history[OrderIndex(Find(quiets, Mv("a1b1")))] = HistoryForBase(1);
    std::vector<Move> expected = Moves(quiets);
    // Repeats the picker's swap on the expected list. The entry displaced from `slot` lands where
    // the chosen move stood, so the tail is no longer in pure generation order; erasing and
    // inserting the move instead would predict the wrong sequence.
    auto SwapInto = [&](size_t slot, Move m) {
      std::iter_swap(expected.begin() + slot, std::find(expected.begin(), expected.end(), m));
    };
    SwapInto(0, Mv("d1g4"));
    if (c.kb1Selected) SwapInto(1, Mv("a1b1"));
    // The captures go in front only after the swaps, so that slots 0 and 1 above count from the
    // first quiet move.
    expected.insert(expected.begin(), {Mv("e4d5"), Mv("d1d5")});
    std::vector<MoveEntry> out = PickAll(p, MAIN_SEARCH);
    EXPECT_EQ(Moves(out), expected) << "Qg4 base " << c.g4Base << ": " << Sequence(out);
    EXPECT_EQ(ScoreOf(out, Mv("d1g4")), c.g4Base);
    EXPECT_EQ(ScoreOf(out, Mv("a1b1")), 1);
  }
}

TEST(MovePicker, HistoryBaseScore) {
  // base = history x 80 / 262144, integer division.
  struct Case {
    // The rows stand in pairs around a step: 3276 x 80 = 262080 is still below 262144 and gives 0,
    // while 3277 x 80 = 262160 gives 1. Likewise 196607 gives 59 and 196608 gives 60. The largest
    // value below the maximum gives 79, so history alone stays under the killers' bonuses.
    int history, base;
  } cases[] = {{0, 0}, {3276, 0}, {3277, 1}, {16384, 5}, {131072, 40}, {196607, 59}, {196608, 60}, {262143, 79}};
  for (const Case& c : cases) {
    Line line;
    Position* p = GoodAndBadAtPly2(line);
    SearchThread* t = ThreadOf(p);
    std::vector<MoveEntry> quiets = Generated(GenerateQuiets, p);
    t->history[OrderIndex(Find(quiets, Mv("d1g4")))] = c.history;
    EXPECT_EQ(ScoreOf(PickAll(p, MAIN_SEARCH), Mv("d1g4")), c.base) << "history " << c.history;
  }
}

namespace {

// Start position after 1.Nf3 Nf6 (either may be a null move): white at ply 3.
Position* AfterTwoPlies(Line& line, bool ownNull = false, bool previousNull = false) {
  Position* p = NewBoard(StartFen);
  ResetOrderingTables(ThreadOf(p));
  // The first move belongs to the side that will pick and serves as the key for follow-ups; the
  // second is the opponent's and serves as the key for counter moves. Passing either as null keeps
  // White to move at ply 3.
  Play(p, line, ownNull ? MOVE_NONE : Mv("g1f3"));
  Play(p, line, previousNull ? MOVE_NONE : Mv("g8f6"));
  return p;
}

}  // namespace

TEST(MovePicker, KillerCounterAndFollowUpBonuses) {
  Line line;
  Position* p = AfterTwoPlies(line);
  SearchThread* t = ThreadOf(p);
  ASSERT_EQ(t->game.ply, 3);
  const MoveEntry* own = &line.played[0];
  const MoveEntry* previous = &line.played[1];
  StackEntry* st = &t->stack[3];
  st->killer1 = Mv("e2e4");
  st->killer2 = Mv("d2d4");
  // Counter moves are filed under the opponent's last move and the follow-up under the mover's own
  // move two plies back, each by piece and destination. With every history at base 5 the bonuses
  // are 80 and 75 for the killers, 65 and 60 for the counter moves and 50 for the follow-up, hence
  // 85, 80, 70, 65 and 55.
  t->counterMove[OrderIndex(previous)] = Mv("b1c3");
  t->counterMove2[OrderIndex(previous)] = Mv("g2g3");
  t->followUp[OrderIndex(own)] = Mv("f3g5");
  std::vector<MoveEntry> out = PickAll(p, MAIN_SEARCH);
  const char* leading[] = {"e2e4", "d2d4", "b1c3", "g2g3", "f3g5"};
  const int scores[] = {85, 80, 70, 65, 55};
  ASSERT_GE(out.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(out[i].move, Mv(leading[i])) << Sequence(out);
    EXPECT_EQ(out[i].score, scores[i]) << leading[i];
  }
  for (size_t i = 5; i < out.size(); ++i) EXPECT_EQ(out[i].score, 5) << Text(out[i].move);
  // The position has no captures, so the quiet moves make up the whole list and a bonus move must
  // not appear a second time.
  EXPECT_EQ(out.size(), Generated(GenerateQuiets, p).size());
}

// The bonuses exclude one another in the order killer1, killer2, counter, counter2, follow-up. The
// first row names e2e4 in all five places and still expects only 80, where a sum would give 330.
TEST(MovePicker, OnlyTheFirstMatchingBonusCounts) {
  struct Case {
    bool killer1, killer2, counter, counter2, followUp;
    int bonus;
  } cases[] = {
      {true, true, true, true, true, 80},  {false, true, true, true, true, 75},
      {false, false, true, true, true, 65}, {false, false, false, true, true, 60},
      {true, false, true, false, false, 80}, {false, true, false, false, true, 75},
      {false, false, true, false, true, 65}, {false, false, false, false, false, 0},
  };
  Move m = Mv("e2e4");
  for (const Case& c : cases) {
    Line line;
    Position* p = AfterTwoPlies(line);
    SearchThread* t = ThreadOf(p);
    StackEntry* st = &t->stack[t->game.ply];
    int previous = OrderIndex(&line.played[1]), own = OrderIndex(&line.played[0]);
    // A slot that does not hold m holds another quiet move.
    st->killer1 = c.killer1 ? m : Mv("a2a3");
    st->killer2 = c.killer2 ? m : Mv("b2b3");
    t->counterMove[previous] = c.counter ? m : Mv("c2c3");
    t->counterMove2[previous] = c.counter2 ? m : Mv("d2d3");
    t->followUp[own] = c.followUp ? m : Mv("h2h3");
    EXPECT_EQ(ScoreOf(PickAll(p, MAIN_SEARCH), m), 5 + c.bonus)
        << c.killer1 << c.killer2 << c.counter << c.counter2 << c.followUp;
  }
}

// Each lookup depends only on its own key move: a null move by the opponent removes the counter
// bonus but leaves the follow-up, and a null move of one's own does the reverse. Killers need no
// earlier move, so d2d4 keeps 85 in all four rows. Storing a follow-up is stricter than reading
// one, as the table test for null moves shows.
TEST(MovePicker, NullMovesGiveNoCounterOrFollowUp) {
  struct Case {
    bool ownNull, previousNull;
    int counterScore, followScore;
  } cases[] = {
      {false, false, 70, 55},
      {false, true, 5, 55},
      {true, false, 70, 5},
      {true, true, 5, 5},
  };
  for (const Case& c : cases) {
    Line line;
    Position* p = AfterTwoPlies(line, c.ownNull, c.previousNull);
    SearchThread* t = ThreadOf(p);
    ASSERT_EQ(t->game.ply, 3);
    t->counterMove[OrderIndex(&line.played[1])] = Mv("b1c3");
    t->followUp[OrderIndex(&line.played[0])] = Mv("e2e4");
    t->stack[3].killer1 = Mv("d2d4");
    std::vector<MoveEntry> out = PickAll(p, MAIN_SEARCH);
    EXPECT_EQ(ScoreOf(out, Mv("b1c3")), c.counterScore) << c.ownNull << c.previousNull;
    EXPECT_EQ(ScoreOf(out, Mv("e2e4")), c.followScore) << c.ownNull << c.previousNull;
    EXPECT_EQ(ScoreOf(out, Mv("d2d4")), 85) << c.ownNull << c.previousNull;
  }
}

// At ply 2 the line holds a single move, the opponent's, so there is no own move to look a
// follow-up up by. The counter moves must still earn their 65 and 60 on top of base 5.
TEST(MovePicker, CounterMoveCountsAtPly2) {
  Line line;
  Position* p = NewBoard("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
  SearchThread* t = ThreadOf(p);
  ResetOrderingTables(t);
  Play(p, line, Mv("e7e5"));
  ASSERT_EQ(t->game.ply, 2);
  t->counterMove[OrderIndex(&line.played[0])] = Mv("g1f3");
  t->counterMove2[OrderIndex(&line.played[0])] = Mv("b1c3");
  std::vector<MoveEntry> out = PickAll(p, MAIN_SEARCH);
  EXPECT_EQ(ScoreOf(out, Mv("g1f3")), 70);
  EXPECT_EQ(ScoreOf(out, Mv("b1c3")), 65);
  EXPECT_EQ(ScoreOf(out, Mv("d2d4")), 5);
}

// The evasion killer adds 70 to base 5, the counter moves add their usual 65 and 60. e1f1 and c1e2
// stand in the killer slots yet keep plain 5, which separates "generated but without bonus" from
// "not generated".
TEST(MovePicker, EvasionBonuses) {
  // Black's Ra7-e7 checks the king on e1: in check only the evasion killer and the
  // counter moves count; killers do not.
  Line line;
  Position* p = NewBoard("7k/r7/8/8/8/8/8/2N1K3 b - - 0 1");
  SearchThread* t = ThreadOf(p);
  ResetOrderingTables(t);
  Play(p, line, Mv("a7e7"));
  ASSERT_EQ(CheckSquare(p, WHITE), Sq("e7"));
  StackEntry* st = &t->stack[2];
  st->evasionKiller = Mv("e1d2");
  st->killer1 = Mv("e1f1");
  st->killer2 = Mv("c1e2");
  t->counterMove[OrderIndex(&line.played[0])] = Mv("e1f2");
  t->counterMove2[OrderIndex(&line.played[0])] = Mv("e1d1");
  std::vector<MoveEntry> out = PickAll(p, MAIN_SEARCH);
  ASSERT_GE(out.size(), 3u) << Sequence(out);
  EXPECT_EQ(out[0].move, Mv("e1d2"));
  EXPECT_EQ(out[0].score, 75);
  EXPECT_EQ(out[1].move, Mv("e1f2"));
  EXPECT_EQ(out[1].score, 70);
  EXPECT_EQ(out[2].move, Mv("e1d1"));
  EXPECT_EQ(out[2].score, 65);
  EXPECT_EQ(ScoreOf(out, Mv("e1f1")), 5);
  EXPECT_EQ(ScoreOf(out, Mv("c1e2")), 5);
  // Knight moves that do not block are not generated in check.
  EXPECT_EQ(Find(out, Mv("c1b3")), nullptr);
  EXPECT_EQ(Find(out, Mv("c1d3")), nullptr);

  // The evasion killer wins over a counter move naming the same move.
  t->counterMove[OrderIndex(&line.played[0])] = Mv("e1d2");
  EXPECT_EQ(ScoreOf(PickAll(p, MAIN_SEARCH), Mv("e1d2")), 75);
}

// ---------------------------------------------------------------------------
// Quiescence options

TEST(MovePicker, QuiescenceOptions) {
  // b7 captures on a8 or pushes to b8, g6 pushes to g7; Nd6+ and Rh8+ are quiet checks.
  Position* p = NewBoard("r3k3/1P6/6P1/8/2N5/8/8/4K2R w K - 0 1");
  std::vector<MoveEntry> deeper = PickAll(p, QS_DEEPER);
  const char* tactical[] = {"b7a8q", "b7b8q", "g6g7"};
  const int scores[] = {240 - PAWN, 210 - PAWN, 210 - PAWN};
  ASSERT_EQ(deeper.size(), 3u) << Sequence(deeper);
  // Quiescence offers only the queen promotion on each square and no quiet moves. The push g6g7
  // counts as tactical because it reaches the seventh rank, and it scores like a promotion without
  // capture: 210 - 1 = 209.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(deeper[i].move, Mv(tactical[i])) << Sequence(deeper);
    EXPECT_EQ(deeper[i].score, scores[i]) << tactical[i];
  }

  // The first quiescence ply repeats the same tactical moves and then adds the quiet checks as a
  // stage of their own. These carry a flat 100 and come in generation order, with no history or
  // killers involved.
  std::vector<MoveEntry> first = PickAll(p, QS_FIRST_PLY);
  ASSERT_EQ(first.size(), 5u) << Sequence(first);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first[i].move, Mv(tactical[i])) << Sequence(first);
  EXPECT_EQ(first[3].move, Mv("c4d6"));
  EXPECT_EQ(first[4].move, Mv("h1h8"));
  EXPECT_EQ(first[3].score, 100);
  EXPECT_EQ(first[4].score, 100);
}

// ---------------------------------------------------------------------------
// Every move once, on suite positions

namespace {

// Keeps the part of each row before the first semicolon, which is the FEN. Rows without a
// semicolon or starting with one are skipped. A file that cannot be opened gives an empty vector,
// so the caller has to check for that or it would test nothing.
std::vector<std::string> SuiteFens(const std::string& path) {
  std::vector<std::string> fens;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t semicolon = line.find(';');
    if (semicolon != std::string::npos && semicolon > 0) fens.push_back(line.substr(0, semicolon));
  }
  return fens;
}

bool IsCapture(const Position* p, const MoveEntry& e) {
  int side = p->sideToMove;
  if (e.target && ColourOf(e.target) != side) return true;
  // En passant needs its own test because the destination is empty. Comparing the destination is
  // enough: a push cannot land on that square, since the pawn to be captured stands right in front
  // of it from the other side.
  return TypeOf(e.piece) == PAWN && MoveTo(e.move) == p->epSquare;
}

// XOR with 7 mirrors the rank for Black, so both sides count up towards promotion. A black pawn on
// a2 has rank index 1 and 1 ^ 7 = 6, the same as a white pawn on a7; 6 and 7 are therefore the
// last two ranks for either side.
int RelativeRank(int side, int s) { return RankOf(s) ^ (side == WHITE ? 0 : 7); }

bool IsTactical(const Position* p, const MoveEntry& e) {
  if (IsCapture(p, e)) return true;
  return TypeOf(e.piece) == PAWN && RelativeRank(p->sideToMove, MoveTo(e.move)) >= 6;
}

bool IsUnderPromotion(const MoveEntry& e) {
  return TypeOf(e.piece) == PAWN && (e.move & (FLAG_KNIGHT | FLAG_BISHOP | FLAG_ROOK));
}

// Copies the generator's list, which ends with the MOVE_LIST_END marker instead of an end pointer.
// The moves are pseudo-legal: some may leave the king in check, so callers that need legal moves
// filter them with IsLegal.
std::vector<MoveEntry> AllMoves(Position* p) {
  std::vector<MoveEntry> all;
  for (MoveEntry* e = GenerateAtPly(p); e->move != MOVE_LIST_END; ++e) all.push_back(*e);
  return all;
}

std::vector<Move> Sorted(std::vector<Move> moves) {
  std::sort(moves.begin(), moves.end());
  return moves;
}

// Checks one pick of the main search against GenerateAllMoves at the board's ply.
// Quiet moves are expected to score `quietScore` (no bonuses are set).
void CheckMainPick(Position* p, Move hash, int quietScore, const std::string& where) {
  SearchThread* t = ThreadOf(p);
  int side = p->sideToMove;
  bool inCheck = CheckSquare(p, side) != NO_SQUARE;
  // Taken before picking starts, so the reference list does not depend on anything the picker does
  // to the move buffer.
  std::vector<MoveEntry> all = AllMoves(p);

  StackEntry* st = &t->stack[t->game.ply];
  StartPicking(st, MAIN_SEARCH, CheckSquare(p, side), hash);
  std::vector<MoveEntry> out;
  while (MoveEntry* e = NextMove(ThreadOf(p))) {
    // Everything of this ply, handed out or pending, lies below the next ply's list.
    const MoveEntry* end = e;
    while (end->move != MOVE_LIST_END && end < t->moveBuffer + MOVE_BUFFER_SIZE) ++end;
    // `end` is the list's terminator, and the strict comparison puts even that below the next
    // ply's list. Otherwise generating moves one ply deeper would overwrite entries that are still
    // waiting here. PickAll cannot check this because it looks only at copies.
    EXPECT_LT(end, t->stack[t->game.ply + 1].moveList) << where << " " << Text(e->move);
    EXPECT_GE(e, st->moveList) << where;
    out.push_back(*e);
    if (out.size() > 600) break;
  }
  ASSERT_LE(out.size(), 600u) << where;

  if (hash) {
    ASSERT_FALSE(out.empty()) << where;
    EXPECT_EQ(out[0].move, hash) << where;
    EXPECT_EQ(out[0].score, 255) << where;
    // Only the leading copy goes. The hash move must still turn up once in its own stage, so the
    // duplicate and completeness checks below hold for the remaining list with or without a hash
    // move.
    out.erase(out.begin());
  }
  std::vector<Move> picked = Sorted(Moves(out));
  EXPECT_EQ(std::adjacent_find(picked.begin(), picked.end()), picked.end()) << where << " repeats a move";
  if (!inCheck) {
    EXPECT_EQ(picked, Sorted(Moves(all))) << where;
  } else {
    // In check the generators leave out moves that cannot answer it: apart from king
    // moves, promotions and pushes to the seventh rank, only moves onto the checker,
    // the en-passant square or the squares between checker and king.
    int checker = CheckSquare(p, side);
    Bitboard answers = Bit(checker) | Between[checker][p->kingSquare[side]];
    if (p->epSquare != NO_SQUARE) answers |= Bit(p->epSquare);
    for (const MoveEntry& e : out) {
      int type = TypeOf(e.piece);
      bool free = type == KING || (type == PAWN && RelativeRank(side, MoveTo(e.move)) >= 6);
      EXPECT_TRUE(free || (answers & Bit(MoveTo(e.move)))) << where << " in check: " << Text(e.move);
    }
    // In check the comparison runs in two directions instead of asking for equality: whatever was
    // picked must be pseudo-legal, and whatever is legal must have been picked. Pseudo-legal moves
    // that do not answer the check may be missing. The binary search relies on `picked` being
    // sorted.
    for (Move m : picked) EXPECT_NE(Find(all, m), nullptr) << where << " not pseudo-legal: " << Text(m);
    for (const MoveEntry& e : all) {
      if (IsLegal(p, side, e.move)) {
        EXPECT_TRUE(std::binary_search(picked.begin(), picked.end(), e.move)) << where << " misses " << Text(e.move);
      }
    }
  }

  // Follows the picker's switch from selection to list order. Until a score of 2 or less appears,
  // no entry may score more than the one before it. Afterwards 0 followed by 1 is allowed, but
  // anything above 2 would mean that the selection stopped too early.
  bool low = false;
  for (size_t i = 0; i < out.size(); ++i) {
    const MoveEntry& e = out[i];
    EXPECT_EQ(e.piece, p->squares[MoveFrom(e.move)]) << where << " " << Text(e.move);
    EXPECT_EQ(e.target, p->squares[MoveTo(e.move)]) << where << " " << Text(e.move);
    int expected = quietScore;
    if (IsTactical(p, e)) {
      // En passant counts as a capture but has an empty target, so its victim index is 0 like that
      // of a plain push. The limit lies at -49: a pawn taken with exchange -50 scores
      // BAD_CAPTURE[1] = 4, while the same capture by a pawn with exchange 0 scores 220 - 1 = 219.
      int victim = IsCapture(p, e) ? TypeOf(e.target) : 0;
      expected = SeeMove(p, side, MoveFrom(e.move), MoveTo(e.move)) < -49 ? BAD_CAPTURE[victim]
                                                                          : GOOD_CAPTURE[victim] - TypeOf(e.piece);
    }
    EXPECT_EQ(e.score, expected) << where << " " << Text(e.move);
    if (low) {
      EXPECT_LE(e.score, 2) << where << " " << Sequence(out);
    } else if (i > 0) {
      EXPECT_LE(e.score, out[i - 1].score) << where << " " << Sequence(out);
    }
    if (e.score <= 2) low = true;
  }
}

// Quiescence picks: the tactical moves without under-promotions, then the quiet checks.
void CheckQuiescencePicks(Position* p, const std::string& where) {
  int side = p->sideToMove;
  std::vector<MoveEntry> all = AllMoves(p);
  std::vector<Move> expected;
  // The list is not filtered for legality, because the picker hands out pseudo-legal moves and
  // leaves that test to its caller. Both callers of this check leave out positions with the king
  // in check, where the generators produce fewer moves.
  for (const MoveEntry& e : all)
    if (IsTactical(p, e) && !IsUnderPromotion(e)) expected.push_back(e.move);

  std::vector<MoveEntry> deeper = PickAll(p, QS_DEEPER);
  EXPECT_EQ(Sorted(Moves(deeper)), Sorted(expected)) << where;
  for (size_t i = 0; i < deeper.size(); ++i) {
    const MoveEntry& e = deeper[i];
    int victim = IsCapture(p, e) ? TypeOf(e.target) : 0;
    EXPECT_EQ(e.score, GOOD_CAPTURE[victim] - TypeOf(e.piece)) << where << " " << Text(e.move);
    if (i > 0) {
      // Unlike the main search, this needs no exception for low scores: without bad captures all
      // scores lie around 200 or more, so the selection runs to the end of the list.
      EXPECT_LE(e.score, deeper[i - 1].score) << where << " " << Sequence(deeper);
    }
  }

  MoveEntry buffer[256];
  MoveEntry* end = GenerateQuietChecks(p, side, buffer);
  std::vector<Move> expectedFirst = Moves(deeper);
  for (MoveEntry* e = buffer; e != end; ++e) expectedFirst.push_back(e->move);
  std::vector<MoveEntry> first = PickAll(p, QS_FIRST_PLY);
  // Compared without sorting, so it also fixes the order: the tactical moves exactly as on deeper
  // plies, then the quiet checks as their generator wrote them.
  EXPECT_EQ(Moves(first), expectedFirst) << where;
  for (size_t i = deeper.size(); i < first.size(); ++i) EXPECT_EQ(first[i].score, 100) << where;
}

}  // namespace

TEST(MovePicker, EveryMoveOnceOnSuitePositions) {
  REQUIRE_SHARED_DATA(dir);
  struct Sample {
    const char* file;
    // The stride thins out a long file: 1 takes every position, 40 takes those at index 0, 40, 80
    // and so on.
    size_t stride;
  } samples[] = {{"standard.epd", 1}, {"cpw.epd", 1}, {"tricky.epd", 1}, {"perft-marcel.epd", 40}};
  Position* p = NewBoard(StartFen);
  SearchThread* t = ThreadOf(p);
  for (const Sample& sample : samples) {
    std::vector<std::string> fens = SuiteFens(dir + "/testdata/perft/" + sample.file);
    ASSERT_FALSE(fens.empty()) << sample.file;
    for (size_t i = 0; i < fens.size(); i += sample.stride) {
      const std::string& fen = fens[i];
      ReadFen(p, fen.c_str());
      std::string before = BoardFen(p);
      ResetOrderingTables(t);
      ASSERT_EQ(t->game.ply, 1);
      CheckMainPick(p, MOVE_NONE, 0, fen);

      std::vector<MoveEntry> legal;
      for (const MoveEntry& e : AllMoves(p))
        if (IsLegal(p, p->sideToMove, e.move)) legal.push_back(e);
      if (!legal.empty()) {
        // The middle and the last legal move stand in for hash moves from different parts of the
        // list. They are chosen from the legal moves, and the rest of the pick must come out the
        // same as without a hash move.
        CheckMainPick(p, legal[legal.size() / 2].move, 0, fen + " hash " + Text(legal[legal.size() / 2].move));
        CheckMainPick(p, legal.back().move, 0, fen + " hash " + Text(legal.back().move));
      }
      if (CheckSquare(p, p->sideToMove) == NO_SQUARE) CheckQuiescencePicks(p, fen);

      // One ply down the quiet moves score the start history's 5.
      for (const MoveEntry& e : legal) {
        // The stack keeps the address of this copy, so it has to live until the move is taken
        // back. Without currentMove the picks at ply 2 would look up counter moves through a stale
        // pointer. The tables are empty after the reset, so no quiet move gains a bonus.
        MoveEntry played = e;
        t->stack[1].currentMove = &played;
        MakeMove(p, e.move);
        std::string where = fen + " after " + Text(e.move);
        CheckMainPick(p, MOVE_NONE, 5, where);
        if (CheckSquare(p, p->sideToMove) == NO_SQUARE) CheckQuiescencePicks(p, where);
        UnmakeMove(p);
      }
      // Picking, making and unmaking must leave the board as it was; a difference here would also
      // spoil the moves tried later in the loop.
      EXPECT_EQ(BoardFen(p), before) << fen;
    }
  }
}

// ---------------------------------------------------------------------------
// Ordering tables

TEST(OrderingTables, ResetRestoresStartValues) {
  Position* p = NewBoard(StartFen);
  SearchThread* t = ThreadOf(p);
  for (int i = 0; i < ORDER_TABLE_SIZE; ++i) {
    t->history[i] = i * 7;
    // Storing i + 1 makes even entry 0 differ from MOVE_NONE, so a reset that skips the first slot
    // would be noticed too.
    t->counterMove[i] = t->counterMove2[i] = t->followUp[i] = static_cast<Move>(i + 1);
  }
  for (StackEntry& st : t->stack) st.hashMove = st.killer1 = st.killer2 = st.evasionKiller = Mv("e2e4");
  ResetOrderingTables(t);
  for (int i = 0; i < ORDER_TABLE_SIZE; ++i) {
    ASSERT_EQ(t->history[i], HISTORY_START) << i;
    ASSERT_EQ(t->counterMove[i], MOVE_NONE) << i;
    ASSERT_EQ(t->counterMove2[i], MOVE_NONE) << i;
    ASSERT_EQ(t->followUp[i], MOVE_NONE) << i;
  }
  for (int ply = 0; ply < STACK_SIZE; ++ply) {
    const StackEntry& st = t->stack[ply];
    EXPECT_EQ(st.hashMove, MOVE_NONE) << ply;
    EXPECT_EQ(st.killer1, MOVE_NONE) << ply;
    EXPECT_EQ(st.killer2, MOVE_NONE) << ply;
    EXPECT_EQ(st.evasionKiller, MOVE_NONE) << ply;
  }
  MoveEntry queenMove{Mv("e2e4"), 0, PieceCode(BLACK, QUEEN), 0};
  // The index is piece code times 64 plus destination, and black codes are 8 above white ones. A
  // black queen has code 13, so her moves start at 13 x 64 = 832. The origin square plays no part:
  // moves by like pieces to the same square share an entry.
  EXPECT_EQ(OrderIndex(&queenMove), (8 + 5) * 64 + Sq("e4"));
}

namespace {

// Holds the three entries by value. After Link the stack points into this object, so it must not
// be copied or go out of scope while the tables are being updated.
struct TableRecord {
  SearchThread* t;
  MoveEntry own, previous, quiet;
};

// A record at ply 3 whose last two moves were Nf3 (own) and Nf6 (opponent's).
TableRecord RecordAtPly3() {
  Position* p = NewBoard(StartFen);
  TableRecord r{ThreadOf(p), {Mv("g1f3"), 0, PieceCode(WHITE, KNIGHT), 0}, {Mv("g8f6"), 0, PieceCode(BLACK, KNIGHT), 0},
                {Mv("e2e4"), 0, PieceCode(WHITE, PAWN), 0}};
  ResetOrderingTables(r.t);
  return r;
}

// Kept apart from RecordAtPly3 because the addresses count only once the record sits in the
// caller's variable. The board stays in the start position; the ply is passed to RewardQuietMove
// as 3, which makes stack[2] the opponent's move and stack[1] the mover's own.
void Link(TableRecord& r) {
  r.t->stack[1].currentMove = &r.own;
  r.t->stack[2].currentMove = &r.previous;
}

}  // namespace

// Depth is capped at 16 and divisions truncate. A penalty takes h x depth / 512: 1000 x 3 / 512 =
// 5 gives 995, and 100 x 5 / 512 = 0 changes nothing. A reward adds (262144 - h) x depth / 256:
// from 16384 at depth 1 that is 245760 / 256 = 960, giving 17344. Depths 40 and 99 repeat the
// results of 16.
TEST(OrderingTables, HistoryFormulas) {
  struct Case {
    int start, depth;
    bool reward;
    int expected;
  } cases[] = {
      {16384, 1, false, 16352},  {16384, 16, false, 15872}, {16384, 40, false, 15872}, {1000, 3, false, 995},
      {100, 5, false, 100},      {262144, 16, false, 253952}, {16384, 1, true, 17344},  {16384, 16, true, 31744},
      {16384, 99, true, 31744},  {262000, 3, true, 262001},  {0, 2, true, 2048},       {262143, 16, true, 262143},
      {200000, 7, true, 201699}, {200000, 7, false, 197266},
  };
  for (const Case& c : cases) {
    TableRecord r = RecordAtPly3();
    Link(r);
    int i = OrderIndex(&r.quiet);
    r.t->history[i] = c.start;
    if (c.reward) RewardQuietMove(r.t, 3, &r.quiet, c.depth, false);
    else PenaliseQuietMove(r.t, &r.quiet, c.depth);
    EXPECT_EQ(r.t->history[i], c.expected) << (c.reward ? "reward " : "penalty ") << c.start << " depth " << c.depth;
    // A history update must touch just the one entry for this piece and destination, so all others
    // are compared with the start value.
    for (int j = 0; j < ORDER_TABLE_SIZE; ++j) {
      if (j != i) {
        ASSERT_EQ(r.t->history[j], HISTORY_START) << "entry " << j << " changed";
      }
    }
  }
}

TEST(OrderingTables, HistoryStaysInRange) {
  for (int depth : {1, 5, 16, 30}) {
    TableRecord r = RecordAtPly3();
    Link(r);
    int i = OrderIndex(&r.quiet);
    int last = r.t->history[i];
    for (int n = 0; n < 3000; ++n) {
      RewardQuietMove(r.t, 3, &r.quiet, depth, false);
      int h = r.t->history[i];
      ASSERT_LE(h, HISTORY_MAX) << "depth " << depth << " reward " << n;
      ASSERT_GE(h, last) << "depth " << depth << " reward " << n;
      last = h;
    }
    // Each reward adds a fraction of the remaining gap, at most a sixteenth, so the maximum is
    // approached but not reached. The steps become 0 once gap x depth drops below 256; at depth 1
    // that happens at a gap of 255, hence the lower bound below.
    EXPECT_LT(last, HISTORY_MAX) << "depth " << depth;
    EXPECT_GT(last, HISTORY_MAX - 256) << "depth " << depth;
    for (int n = 0; n < 20000; ++n) {
      PenaliseQuietMove(r.t, &r.quiet, depth);
      int h = r.t->history[i];
      ASSERT_GE(h, 0) << "depth " << depth << " penalty " << n;
      ASSERT_LE(h, last) << "depth " << depth << " penalty " << n;
      last = h;
    }
    // Penalties stall in the same way once h x depth drops below 512, at depth 1 with h = 511. The
    // value stays positive or zero without any clamping being visible here.
    EXPECT_LT(last, 512) << "depth " << depth;
  }
}

TEST(OrderingTables, KillerShifting) {
  TableRecord r = RecordAtPly3();
  Link(r);
  StackEntry* st = &r.t->stack[3];
  // The steps build on one another, so their order matters. A new quiet move pushes killer1 down
  // to killer2 and the old killer2 is lost, as d2d4 is at g2g3. In check only the evasion slot
  // changes, and it is simply replaced without a second place to fall back to.
  struct Step {
    const char* move;
    bool inCheck;
    const char *killer1, *killer2, *evasion;  // "" = none
  } steps[] = {
      {"e2e4", false, "e2e4", "", ""},
      {"d2d4", false, "d2d4", "e2e4", ""},
      {"d2d4", false, "d2d4", "e2e4", ""},  // the same move again shifts nothing
      {"e2e4", false, "e2e4", "d2d4", ""},
      {"c2c4", true, "e2e4", "d2d4", "c2c4"},
      {"b1c3", true, "e2e4", "d2d4", "b1c3"},
      {"g2g3", false, "g2g3", "e2e4", "b1c3"},
  };
  auto Slot = [](const char* text) { return *text ? Mv(text) : MOVE_NONE; };
  for (const Step& s : steps) {
    // The piece follows from the origin rank: in these steps only the knight starts on rank 1, all
    // other moves are pawn moves.
    MoveEntry e{Mv(s.move), 0, static_cast<uint8_t>(s.move[1] == '1' ? PieceCode(WHITE, KNIGHT) : PieceCode(WHITE, PAWN)), 0};
    RewardQuietMove(r.t, 3, &e, 4, s.inCheck);
    EXPECT_EQ(st->killer1, Slot(s.killer1)) << s.move;
    EXPECT_EQ(st->killer2, Slot(s.killer2)) << s.move;
    EXPECT_EQ(st->evasionKiller, Slot(s.evasion)) << s.move;
  }
  // Other plies keep their killers.
  EXPECT_EQ(r.t->stack[2].killer1, MOVE_NONE);
  EXPECT_EQ(r.t->stack[4].killer1, MOVE_NONE);
}

TEST(OrderingTables, CounterMoveShifting) {
  TableRecord r = RecordAtPly3();
  Link(r);
  int j = OrderIndex(&r.previous);
  struct Step {
    const char* move;
    bool inCheck;
    const char *counter, *counter2;
  } steps[] = {
      {"e2e4", false, "e2e4", ""},
      {"d2d4", false, "d2d4", "e2e4"},
      {"d2d4", false, "d2d4", "e2e4"},
      {"c2c4", true, "c2c4", "d2d4"},  // in check the counter tables still learn
      {"e2e4", false, "e2e4", "c2c4"},
  };
  for (const Step& s : steps) {
    MoveEntry e{Mv(s.move), 0, PieceCode(WHITE, PAWN), 0};
    RewardQuietMove(r.t, 3, &e, 2, s.inCheck);
    EXPECT_EQ(r.t->counterMove[j], Mv(s.counter)) << s.move;
    EXPECT_EQ(r.t->counterMove2[j], *s.counter2 ? Mv(s.counter2) : MOVE_NONE) << s.move;
    // The follow-up table has one slot per key, so each reward overwrites it, while the counter
    // tables keep the previous move in second place.
    EXPECT_EQ(r.t->followUp[OrderIndex(&r.own)], Mv(s.move)) << s.move;
  }
  // Every other entry must still be empty, which shows that the counter tables use only the
  // opponent's move as key and the follow-up table only the mover's own.
  for (int i = 0; i < ORDER_TABLE_SIZE; ++i) {
    if (i != j) {
      EXPECT_EQ(r.t->counterMove[i] | r.t->counterMove2[i], MOVE_NONE) << "entry " << i;
    }
    if (i != OrderIndex(&r.own)) {
      EXPECT_EQ(r.t->followUp[i], MOVE_NONE) << "entry " << i;
    }
  }
}

TEST(OrderingTables, NullMovesBlockCounterAndFollowUp) {
  struct Case {
    bool ownNull, previousNull;
    // A counter move is stored when the opponent's move is not null. A follow-up needs both moves
    // to be real: in the third row the own move is a normal one, yet nothing is stored because the
    // opponent passed.
    bool counterSet, followSet;
  } cases[] = {
      {false, false, true, true},
      {true, false, true, false},
      {false, true, false, false},
      {true, true, false, false},
  };
  for (const Case& c : cases) {
    TableRecord r = RecordAtPly3();
    if (c.ownNull) r.own.move = MOVE_NONE;
    if (c.previousNull) r.previous.move = MOVE_NONE;
    Link(r);
    RewardQuietMove(r.t, 3, &r.quiet, 3, false);
    EXPECT_EQ(r.t->stack[3].killer1, r.quiet.move);
    // Counting over the whole tables, instead of looking at the expected slot alone, also catches
    // a move filed under the key of a null move.
    int counters = 0, follows = 0;
    for (int i = 0; i < ORDER_TABLE_SIZE; ++i) {
      counters += r.t->counterMove[i] != MOVE_NONE;
      follows += r.t->followUp[i] != MOVE_NONE;
    }
    EXPECT_EQ(counters, c.counterSet ? 1 : 0) << c.ownNull << c.previousNull;
    EXPECT_EQ(follows, c.followSet ? 1 : 0) << c.ownNull << c.previousNull;
    if (c.counterSet) {
      EXPECT_EQ(r.t->counterMove[OrderIndex(&r.previous)], r.quiet.move);
    }
    if (c.followSet) {
      EXPECT_EQ(r.t->followUp[OrderIndex(&r.own)], r.quiet.move);
    }
  }
}
