// ReadFen on random and damaged text: it never faults, and whatever it builds is a
// consistent record that writes and reads back to itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "core/movegen.h"
#include "core/position.h"
#include "core/zobrist.h"
#include "search/thread.h"
#include "test_support.h"

namespace {

// Feeds ReadFen with random bytes, FEN-like text, cut-off and edited real FENs and overlong
// fields. Every input goes through Check, which recomputes the record from its squares with
// Inconsistency, writes it out, reads that text into a second board and compares the two, then
// walks the move list when each side has one king. The counters in FuzzBoards let tests confirm
// that enough inputs reached castling rights, en-passant squares and move generation. Random input
// comes from a generator with a fixed seed, so a failing text comes up again on the next run.
std::string Printable(const std::string& text) {
  std::string out;
  // The unsigned type keeps bytes from 128 up positive; a negative char would widen to an int that
  // prints as eight hex digits instead of two.
  for (unsigned char c : text) {
    // The backslash is escaped as well, so the printed text can be turned back into the exact
    // bytes.
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

std::string FenOf(const Position* p, int withCounters) {
  char fen[FEN_BUFFER_SIZE];
  WriteFen(p, fen, withCounters);
  return fen;
}

// The first broken invariant of the record, or "" when it is consistent.
std::string Inconsistency(const Position* p) {
  // squares has one entry past h8, and that extra entry has to read as empty.
  if (p->squares[64] != 0) return "square 64 is not empty";
  if (p->sideToMove > 1) return "side to move " + std::to_string(p->sideToMove);
  if (p->touched != 0) return "touched squares after set-up";
  int32_t material[2] = {0, 0};
  // Rebuilt from the squares array alone. Slot 0 collects all pieces of a colour, and slots that
  // no type uses stay zero and are compared too.
  Bitboard byType[2][8] = {};
  uint64_t key = 0, pawnKey = 0;
  for (int s = 0; s < 64; ++s) {
    int code = p->squares[s];
    if (!code) continue;
    int type = TypeOf(code), colour = ColourOf(code);
    // This has to come before the code is used as an index, since a bad type or colour would reach
    // outside the arrays below.
    if (type < PAWN || type > KING || colour > 1) return "bad code " + std::to_string(code) + " on " + SquareNames[s];
    byType[colour][type] |= Bit(s);
    byType[colour][0] |= Bit(s);
    material[colour] += MaterialIncrement[type];
    key ^= PieceSquareKey(code, s);
    if (type == PAWN) pawnKey ^= PieceSquareKey(code, s);
  }
  for (int c = 0; c < 2; ++c) {
    for (int t = 0; t < 8; ++t)
      if (p->pieces[c][t] != byType[c][t])
        return "bitboard " + std::to_string(c) + "/" + std::to_string(t) + " differs from the squares";
    if (p->material[c] != material[c]) return "material of colour " + std::to_string(c);
    Bitboard kings = p->pieces[c][KING];
    int king = p->kingSquare[c];
    if (!kings && king != NO_SQUARE) return "king square without a king";
    // Fuzzed boards may have several kings on one side, and then any of them is accepted as the
    // king square. The range is tested first so that Bit never gets a square off the board.
    if (kings && (king >= 64 || !(kings & Bit(king)))) return "king square not on a king";
    if (PopCount(kings) == 1 && king != LowestSquare(kings)) return "king square of the only king";
  }
  if (p->pieces[WHITE][0] & p->pieces[BLACK][0]) return "colour unions overlap";

  int ep = p->epSquare;
  if (ep != NO_SQUARE) {
    if (ep > 64) return "en-passant square " + std::to_string(ep);
    // The square lies behind the enemy pawn that has just made a double step. With white to move
    // and c6 (42) given, the black pawn must stand on 42 - 8 = 34, which is c5.
    int rank = p->sideToMove == WHITE ? 5 : 2;
    int pawnSquare = p->sideToMove == WHITE ? ep - 8 : ep + 8;
    if (RankOf(ep) != rank) return std::string("en-passant square on the wrong rank: ") + SquareNames[ep];
    if (p->squares[ep]) return "en-passant square occupied";
    if (p->squares[pawnSquare] != PieceCode(p->sideToMove ^ 1, PAWN)) return "no pawn in front of the en-passant square";
    key ^= EnPassantKey(ep);
  }
  if (p->castlingRights > 15) return "castling rights " + std::to_string(p->castlingRights);
  key ^= CastlingKey(p->castlingRights);
  // The recomputed key covers pieces, en-passant square and castling rights. It has no term for
  // the side to move, so a key that included one at set-up would fail here.
  if (p->key != key) return "key differs from a recomputation";
  if (p->pawnKey != pawnKey) return "pawn key differs from a recomputation";

  // Rights 0 and 1 are white's king side and queen side, 2 and 3 are black's.
  for (int i = 0; i < 4; ++i) {
    int colour = i / 2;
    Bitboard backRank = colour == WHITE ? RANK_1 : RANK_8;
    int rook = p->castleRook[i];
    // The same boards are read into again and again, so geometry left over from an earlier
    // position would show up here.
    if (!(p->castlingRights & (1 << i))) {
      if (rook != NO_SQUARE || p->castleMask[i] || p->castlePath[i]) return "geometry for a right not granted";
      continue;
    }
    std::string right = "right " + std::to_string(i) + ": ";
    int king = p->kingSquare[colour];
    if (king >= 64 || !(Bit(king) & backRank)) return right + "king not on the back rank";
    if (rook >= 64 || p->squares[rook] != PieceCode(colour, ROOK)) return right + "no rook on its square";
    if (!(Bit(rook) & backRank)) return right + "rook not on the back rank";
    bool kingSide = i % 2 == 0;
    // Both pieces are on the same rank by now, so comparing square numbers compares files.
    if (kingSide ? rook < king : rook > king) return right + "rook on the wrong side";
    if (p->castleMask[i] != (Bit(king) | Bit(rook))) return right + "castle mask";
    int base = colour == WHITE ? 0 : 56;
    // The king ends on the g or c file and the rook on the f or d file, wherever they started. For
    // e1 and a1 the king passes d1 to c1 and the rook passes b1 and c1 to d1, so the path is b1 c1
    // d1.
    int kingTarget = base + (kingSide ? 6 : 2), rookTarget = base + (kingSide ? 5 : 3);
    Bitboard path = Between[king][kingTarget] | Between[rook][rookTarget] | Bit(kingTarget) | Bit(rookTarget);
    // King and rook may stand on each other's way or target, so their own squares are taken out.
    // With the king on f1 and the rook on g1 they only swap places and the path is empty.
    if (p->castlePath[i] != (path & ~(Bit(king) | Bit(rook)))) return right + "castle path";
  }
  return "";
}

// Compares the fields one by one and leaves out touched. A field added to the record is covered
// only once it is added here.
bool SameRecord(const Position* a, const Position* b) {
  for (int s = 0; s < 65; ++s)
    if (a->squares[s] != b->squares[s]) return false;
  for (int c = 0; c < 2; ++c)
    for (int t = 0; t < 8; ++t)
      if (a->pieces[c][t] != b->pieces[c][t]) return false;
  for (int i = 0; i < 4; ++i)
    if (a->castleMask[i] != b->castleMask[i] || a->castlePath[i] != b->castlePath[i] ||
        a->castleRook[i] != b->castleRook[i])
      return false;
  return a->key == b->key && a->pawnKey == b->pawnKey && a->material[0] == b->material[0] &&
         a->material[1] == b->material[1] && a->kingSquare[0] == b->kingSquare[0] &&
         a->kingSquare[1] == b->kingSquare[1] && a->sideToMove == b->sideToMove && a->epSquare == b->epSquare &&
         a->castlingRights == b->castlingRights && a->rule50 == b->rule50;
}

// Every pseudo-legal move list of a board with one king per side is well formed.
std::string MoveListProblem(Position* p) {
  MoveEntry* list = GenerateAtPly(p);
  MoveEntry* bufferEnd = ThreadOf(p)->moveBuffer + MOVE_BUFFER_SIZE;
  int side = p->sideToMove;
  for (MoveEntry* e = list; e->move != MOVE_LIST_END; ++e) {
    // The next pass reads e + 1, so an entry in the last slot that is not the end mark is reported
    // before anything past the buffer is read.
    if (e + 1 >= bufferEnd) return "move list runs off the buffer";
    int from = MoveFrom(e->move);
    if (p->squares[from] == 0 || ColourOf(p->squares[from]) != side) return "move from a square without own piece";
    if (e->piece != p->squares[from]) return "moving piece code";
    if (e->target != p->squares[MoveTo(e->move)]) return "target code";
    // The result is dropped on purpose: the call only has to return for every generated move.
    IsLegal(p, side, e->move);
  }
  return "";
}

// Two boards and the tallies of one test. withMoves counts inputs with exactly one king per side,
// even if the side to move has no move.
struct FuzzBoards {
  Position* read;
  Position* reread;
  int checked = 0;
  int withMoves = 0;
  int withRights = 0;
  int withEp = 0;
};

// One input through all the checks; false stops the run at the first failure.
bool Check(FuzzBoards& b, const std::string& text) {
  ReadFen(b.read, text.c_str());
  ++b.checked;
  std::string problem = Inconsistency(b.read);
  EXPECT_EQ(problem, "") << "input \"" << Printable(text) << "\"";
  // Writing and move generation run only on a consistent record, so the first broken rule is what
  // gets reported.
  if (!problem.empty()) return false;
  if (b.read->castlingRights) ++b.withRights;
  if (b.read->epSquare != NO_SQUARE) ++b.withEp;

  // The written text may differ from the input, since damaged input is not kept as it was. What
  // must hold is that the written text reads back to the same record and writes out the same
  // again.
  std::string written = FenOf(b.read, 1);
  ReadFen(b.reread, written.c_str());
  EXPECT_EQ(FenOf(b.reread, 1), written) << "input \"" << Printable(text) << "\"";
  EXPECT_TRUE(SameRecord(b.read, b.reread)) << "input \"" << Printable(text) << "\" written \"" << written << "\"";
  if (FenOf(b.reread, 1) != written || !SameRecord(b.read, b.reread)) return false;

  // Boards with no king or several kings on a side are left out of move generation; for them the
  // checks end with the round trip.
  if (PopCount(b.read->pieces[WHITE][KING]) == 1 && PopCount(b.read->pieces[BLACK][KING]) == 1) {
    ++b.withMoves;
    problem = MoveListProblem(b.read);
    EXPECT_EQ(problem, "") << "input \"" << Printable(text) << "\"";
    if (!problem.empty()) return false;
  }
  return true;
}

// The built-in positions are enough to run without the shared data. They include an en-passant
// square and castling given by rook files (HFhf).
std::vector<std::string> RealFens() {
  std::vector<std::string> fens = {StartFen, CalibrationFen,
                                   "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                                   "rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6 0 2",
                                   "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9"};
  std::string dir = SharedDataDir();
  if (dir.empty()) return fens;
  for (const char* file : {"standard.epd", "tricky.epd", "ferdy_perft_enpassant_1.epd", "fischer.epd",
                           "perft-marcel.epd"}) {
    std::ifstream in(dir + "/testdata/perft/" + file);
    std::string line;
    for (int n = 0; std::getline(in, line); ++n)
      if (n % 40 == 0 && line.find(';') != std::string::npos) fens.push_back(line.substr(0, line.find(';')));
  }
  return fens;
}

// Repeated characters are drawn more often: b is listed three times, as a piece, a side and a
// file.
const std::string kAlphabet = "pnbrqkPNBRQK12345678/ wb-KQkqABCDEFGHabcdefgh0123456789 \t";

std::string RandomFrom(std::mt19937_64& rng, const std::string& alphabet, size_t length) {
  std::string s;
  for (size_t i = 0; i < length; ++i) s += alphabet[rng() % alphabet.size()];
  return s;
}

// A FEN-shaped text: a random placement that favours kings and rooks on the back
// ranks, then random side, castling, en-passant and counter fields.
std::string RandomFenShape(std::mt19937_64& rng) {
  static const char pieces[] = "PNBRQKpnbrqk";
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      char piece = 0;
      // On the back ranks a roll below 25 gives a king or rook of the side that starts there, and
      // a higher roll leaves the square empty because it fails the later tests too. Ranks 4 and 5
      // get extra pawns so that some en-passant squares have a pawn in front.
      int roll = rng() % 100;
      bool backRank = rank == 0 || rank == 7;
      if (backRank && roll < 25) piece = "RKrk"[(rank == 7 ? 2 : 0) + rng() % 2];
      else if ((rank == 3 || rank == 4) && roll < 30) piece = "Pp"[rng() % 2];
      else if (roll < 20) piece = pieces[rng() % 12];
      if (!piece) {
        ++empty;
        continue;
      }
      if (empty) fen += static_cast<char>('0' + empty);
      empty = 0;
      fen += piece;
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank) fen += '/';
  }
  fen += rng() % 2 ? " w " : " b ";
  // One to five letters in any order, so repeats and a dash among real rights occur.
  fen += RandomFrom(rng, "KQkqABCDEFGHabcdefgh-", 1 + rng() % 5);
  fen += ' ';
  fen += rng() % 3 ? std::string(SquareNames[rng() % 64]) : "-";
  // The clock goes up to 399, past the 255 at which rule50 is expected to stop.
  fen += ' ' + std::to_string(rng() % 400) + ' ' + std::to_string(rng() % 100);
  return fen;
}

std::string Mutate(std::mt19937_64& rng, std::string s) {
  int edits = 1 + rng() % 4;
  for (int i = 0; i < edits; ++i) {
    // An empty string has no valid index and would mean a remainder by zero. Position 0 still
    // works for the inserts, and the other edits skip an empty string.
    size_t at = s.empty() ? 0 : rng() % s.size();
    switch (rng() % 5) {
      case 0: if (!s.empty()) s[at] = kAlphabet[rng() % kAlphabet.size()]; break;
      case 1: s.insert(at, 1, kAlphabet[rng() % kAlphabet.size()]); break;
      case 2: if (!s.empty()) s.erase(at, 1); break;
      // Zero is left out because Check passes the text as a C string, which would end there.
      case 3: if (!s.empty()) s[at] = static_cast<char>(1 + rng() % 255); break;
      // Copies up to 11 characters from elsewhere in the text, which can double whole fields. The
      // start may equal the size, where substr gives an empty string rather than throwing.
      default: s.insert(at, s.substr(rng() % (s.size() + 1), rng() % 12)); break;
    }
  }
  return s;
}

// A new fixture is built for each test, so tallies start at zero and the generator at the same
// seed, whichever tests run before.
class FenFuzz : public testing::Test {
 protected:
  void SetUp() override {
    boards.read = NewBoard(StartFen);
    boards.reread = NewBoard(StartFen);
  }
  FuzzBoards boards;
  std::mt19937_64 rng{0x5eed};
};

TEST_F(FenFuzz, RandomBytes) {
  for (int n = 0; n < 15000; ++n) {
    std::string s;
    size_t length = rng() % 160;
    for (size_t i = 0; i < length; ++i) s += static_cast<char>(1 + rng() % 255);
    ASSERT_TRUE(Check(boards, s));
  }
}

TEST_F(FenFuzz, RandomFenAlphabet) {
  for (int n = 0; n < 20000; ++n) ASSERT_TRUE(Check(boards, RandomFrom(rng, kAlphabet, rng() % 120)));
  EXPECT_GT(boards.withMoves, 0);
}

TEST_F(FenFuzz, RandomFenShapes) {
  for (int n = 0; n < 20000; ++n) ASSERT_TRUE(Check(boards, RandomFenShape(rng)));
  // The generator must reach the interesting branches.
  EXPECT_GT(boards.withRights, 1000);
  EXPECT_GT(boards.withEp, 100);
  EXPECT_GT(boards.withMoves, 1000);
}

TEST_F(FenFuzz, TruncatedRealFens) {
  // Every prefix is tried, from the empty string to the full text, so the input ends once at each
  // point inside every field.
  for (const std::string& fen : RealFens())
    for (size_t length = 0; length <= fen.size(); ++length) ASSERT_TRUE(Check(boards, fen.substr(0, length)));
  EXPECT_GT(boards.withMoves, 0);
}

TEST_F(FenFuzz, MutatedRealFens) {
  std::vector<std::string> fens = RealFens();
  for (int n = 0; n < 20000; ++n) ASSERT_TRUE(Check(boards, Mutate(rng, fens[rng() % fens.size()])));
  // These floors show that the edits leave enough positions intact to reach the castling and move
  // checks.
  EXPECT_GT(boards.withRights, 1000);
  EXPECT_GT(boards.withMoves, 1000);
}

// Long runs that push files, ranks and the clock far out of range.
TEST_F(FenFuzz, OverlongFields) {
  // Each text stretches one part: a rank, the rank separators, the castling letters, the
  // en-passant field, the clock or the gap between fields.
  const std::string cases[] = {
      std::string(5000, '8') + "k w - -",
      std::string(3000, '/') + "K w",
      std::string(4000, 'Q'),
      "4k3/8/8/8/8/8/8/4K3 w " + std::string(500, 'K') + " -",
      "4k3/8/8/8/8/8/8/4K3 w - " + std::string(500, 'e') + "3",
      "4k3/8/8/8/8/8/8/4K3 w - e" + std::string(500, '6'),
      "4k3/8/8/8/8/8/8/4K3 w - - " + std::string(400, '9'),
      "4k3/8/8/8/8/8/8/4K3 w - - 4294967297",
      "4k3/8/8/8/8/8/8/4K3" + std::string(2000, ' ') + "b",
  };
  for (const std::string& text : cases) ASSERT_TRUE(Check(boards, text));
  // Check compares a record only with its own reread, which cannot tell a wrong clock from a right
  // one, so the value is tested here.
  ReadFen(boards.read, ("4k3/8/8/8/8/8/8/4K3 w - - " + std::string(400, '9')).c_str());
  EXPECT_EQ(boards.read->rule50, 255);
  // This number is 2^32 + 1 and would wrap to 1 in 32 bits; 255 shows that the clock stops at its
  // limit instead.
  ReadFen(boards.read, "4k3/8/8/8/8/8/8/4K3 w - - 4294967297");
  EXPECT_EQ(boards.read->rule50, 255);
}

}  // namespace
