// Weight table layout, the built-in parameter text and the text loader.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "eval/params.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Fixture for the tests that read or reload the process-wide weight table. EvalParams, Params and
// paramCount are shared by the whole run, so a test that loads its own text calls RegisterParams
// first to start from known defaults, and TearDown brings the built-in values back for the next
// one.
class ParamsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Registration overwrites the values with defaults, so it must come before the load. In the
    // opposite order mtl_rook would end at its default 535 instead of the 555 from the text.
    RegisterParams();
    LoadParamText();
  }
  // Every test leaves the built-in table in force.
  void TearDown() override {
    RegisterParams();
    LoadParamText();
  }
};

// Expected values for one table square. Squares count from a1 = 0 along the rank, then up by 8 per
// rank, so 7 is h1 and 63 is h8.
struct PairCase {
  int square;
  int mg, eg;
};

// Checks both stored forms of an entry, since the packed pair and the two floats are separate
// fields and could drift apart. The integers are small enough for float to hold exactly, so
// equality needs no tolerance.
void ExpectPair(const EvalParam& e, int mg, int eg, const std::string& where) {
  EXPECT_EQ(PairMg(e.pair), mg) << where;
  EXPECT_EQ(PairEg(e.pair), eg) << where;
  EXPECT_EQ(e.mg, static_cast<float>(mg)) << where;
  EXPECT_EQ(e.eg, static_cast<float>(eg)) << where;
}

// A trailing newline adds no empty last element and empty text gives an empty vector, so the size
// equals the number of messages printed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(ParamsTest, FirstEntryIsPawnMaterial) {
  const EvalParam& e = EvalParams[0];
  EXPECT_STREQ(e.name, "mtl_pawn");
  EXPECT_EQ(e.pair, 100 * 65536 + 100);
  EXPECT_EQ(e.mg, 100.0f);
  EXPECT_EQ(e.eg, 100.0f);
  EXPECT_EQ(Params.mtl_pawn, &EvalParams[0]);
}

TEST_F(ParamsTest, NegativePairReadsBackExactly) {
  EXPECT_EQ(Params.pawn_isolated, &EvalParams[17]);
  // The packed value is -11 * 65536 - 9 = -720905. Its upper half taken alone is -12, because the
  // negative low half borrows one, so reading the endgame part must undo that borrow to give -11.
  EXPECT_EQ(PairMg(Params.pawn_isolated->pair), -9);
  EXPECT_EQ(PairEg(Params.pawn_isolated->pair), -11);
  EXPECT_EQ(Params.pawn_isolated->mg, -9.0f);
  EXPECT_EQ(Params.pawn_isolated->eg, -11.0f);
}

TEST_F(ParamsTest, TableLayout) {
  // 43 scalars, then 9 tables of 64 squares (576), then 32 spare entries: 43 + 576 + 32 = 651.
  // Moving any block shifts the indexes used throughout these tests.
  EXPECT_EQ(paramCount, 651);
  const char* const tables[PST_COUNT] = {"PST_P1", "PST_P2", "PST_CP", "PST_DP", "PST_N",
                                         "PST_B",  "PST_R",  "PST_Q",  "PST_K"};
  // Walks the table pointers in Params as a sequence, so their declaration order has to match the
  // names listed above. PST_K is number 8 and starts at 43 + 64 * 8 = 555.
  EvalParam* const* handles = &Params.PST_P1;
  for (int t = 0; t < PST_COUNT; ++t) {
    EXPECT_EQ(handles[t], &EvalParams[43 + 64 * t]) << tables[t];
    for (int s = 0; s < 64; ++s) EXPECT_STREQ(EvalParams[43 + 64 * t + s].name, tables[t]) << s;
  }
  EXPECT_STREQ(EvalParams[43].name, "PST_P1");
  EXPECT_STREQ(EvalParams[42].name, "stm_bonus");
  EXPECT_STREQ(EvalParams[618].name, "PST_K");
  EXPECT_EQ(Params.PST_K + 63, &EvalParams[618]);
  for (int i = 619; i < 651; ++i) {
    EXPECT_STREQ(EvalParams[i].name, "ttune") << i;
    ExpectPair(EvalParams[i], 0, 0, "ttune " + std::to_string(i));
  }
}

TEST_F(ParamsTest, PairsAgreeWithFloats) {
  for (int i = 0; i < paramCount; ++i) {
    const EvalParam& e = EvalParams[i];
    // Rebuilds the pair from the floats. The cast drops fractions, so the two checks that follow
    // make sure there was none to drop.
    EXPECT_EQ(e.pair, MakePair(static_cast<int>(e.mg), static_cast<int>(e.eg))) << i << " " << e.name;
    EXPECT_EQ(e.mg, static_cast<float>(static_cast<int>(e.mg))) << i;
    EXPECT_EQ(e.eg, static_cast<float>(static_cast<int>(e.eg))) << i;
  }
}

TEST_F(ParamsTest, BuiltInScalarValues) {
  struct Scalar {
    const char* name;
    int mg, eg;
  };
  // The order is the contract here: row i describes both EvalParams[i] and the i-th pointer in
  // Params. A missing row would leave a null name, which the string comparison reports as a
  // mismatch.
  const Scalar scalars[SCALAR_PARAM_COUNT] = {
      {"mtl_pawn", 100, 100},        {"mtl_knight", 388, 392},      {"mtl_bishop", 387, 399},
      {"mtl_rook", 555, 738},        {"mtl_queen", 1183, 1355},     {"bishop_pair", 30, 72},
      {"knight_mobility", 62, 64},   {"bishop_mobility", 34, 89},   {"rook_mobility", 30, 100},
      {"queen_mobility", 31, 163},   {"ppawn_base", 84, 191},       {"ppawn_mobile", 140, 262},
      {"ppawn_free", 132, 366},      {"ppawn_connected", -5, 30},   {"ppawn_fkprox", -16, -88},
      {"ppawn_ekprox", 5, 165},      {"ppawn_candidate", 19, 86},   {"pawn_isolated", -9, -11},
      {"pawn_weak", -7, 5},          {"pawn_blocked", -7, -9},      {"pawn_doubled", -2, -4},
      {"knight_outpost", 34, 30},    {"bishop_infiltration", 9, 5}, {"bishop_outpost", 27, 33},
      {"bishop_rampawns", -8, -18},  {"rook_infiltration", 5, 6},   {"rook_openfile", 17, -2},
      {"rook_7th", 7, 25},           {"pawn_shield", 38, -5},       {"enemy_checks", -43, -10},
      {"king_danger1", -258, 63},    {"king_danger2", -103, 20},    {"king_trapped", -6, -41},
      {"king_pawn_dist", 4, -101},   {"hung_pawn", -14, -53},       {"attacked_pawn", 0, -24},
      {"hung_minor", -64, -57},      {"attacked_minor", -8, -31},   {"hung_major", -68, -31},
      {"ppush_threat", -17, -23},    {"pinned_piece", -48, -83},    {"mtl_imbalance", 0, 0},
      {"stm_bonus", 28, 20}};
  EvalParam* const* handles = &Params.mtl_pawn;
  for (int i = 0; i < SCALAR_PARAM_COUNT; ++i) {
    EXPECT_STREQ(EvalParams[i].name, scalars[i].name) << i;
    EXPECT_EQ(handles[i], &EvalParams[i]) << scalars[i].name;
    ExpectPair(EvalParams[i], scalars[i].mg, scalars[i].eg, scalars[i].name);
  }
}

TEST_F(ParamsTest, QuotedTableRows) {
  // Samples from both ends of a table catch a flipped or shifted board, which a single square
  // could miss. The king rows are e1 to h1 and e8 to h8, the pawn row is a7 to h7.
  const PairCase king[] = {{4, -13, -50}, {5, -24, -31}, {6, 10, -50}, {7, 7, -79},
                           {60, 5, 16},   {61, 6, 16},   {62, 4, 17},  {63, -6, -33}};
  for (const PairCase& c : king) ExpectPair(Params.PST_K[c.square], c.mg, c.eg, "PST_K " + std::to_string(c.square));
  const PairCase pawn7[] = {{48, 68, 51}, {49, 58, 64}, {50, 60, 57}, {51, 63, 42},
                            {52, 51, 33}, {53, 27, 21}, {54, 7, 29},  {55, -2, 20}};
  for (const PairCase& c : pawn7) ExpectPair(Params.PST_P1[c.square], c.mg, c.eg, "PST_P1 " + std::to_string(c.square));
  const PairCase knight[] = {{0, -43, -23}, {1, -22, -18}, {63, -22, -19}};
  for (const PairCase& c : knight) ExpectPair(Params.PST_N[c.square], c.mg, c.eg, "PST_N " + std::to_string(c.square));
}

TEST_F(ParamsTest, ZeroShapesOfTables) {
  auto expectZero = [](const EvalParam* table, const char* name, int square) {
    ExpectPair(table[square], 0, 0, std::string(name) + " " + std::to_string(square));
  };
  for (int file = 0; file < 8; ++file) {
    // Ranks 1 and 8 are zero in all four pawn tables; 56 + file addresses rank 8. The label comes
    // from the table's first entry.
    for (const EvalParam* table : {Params.PST_P1, Params.PST_P2, Params.PST_CP, Params.PST_DP}) {
      expectZero(table, table->name, file);
      expectZero(table, table->name, 56 + file);
    }
    // PST_DP is also zero on its second rank, squares 8 to 15.
    expectZero(Params.PST_DP, "PST_DP", 8 + file);
  }
  // Files a to d of the king table hold zeros on all ranks, so its non-zero values can only sit on
  // files e to h.
  for (int rank = 0; rank < 8; ++rank)
    for (int file = 0; file < 4; ++file) expectZero(Params.PST_K, "PST_K", 8 * rank + file);
}

TEST_F(ParamsTest, RegistrationDefaults) {
  // The table is already registered and loaded at this point. A count that stays at 651 shows that
  // registering again starts over instead of appending, and the zeros from entry 5 onward show
  // that loaded values are wiped.
  RegisterParams();
  EXPECT_EQ(paramCount, 651);
  ExpectPair(*Params.mtl_pawn, 100, 100, "mtl_pawn");
  ExpectPair(*Params.mtl_knight, 335, 335, "mtl_knight");
  ExpectPair(*Params.mtl_bishop, 335, 335, "mtl_bishop");
  ExpectPair(*Params.mtl_rook, 535, 535, "mtl_rook");
  ExpectPair(*Params.mtl_queen, 1000, 1000, "mtl_queen");
  for (int i = 5; i < paramCount; ++i) ExpectPair(EvalParams[i], 0, 0, EvalParams[i].name);
}

TEST_F(ParamsTest, BuiltInTextLoadsSilently) {
  RegisterParams();
  CaptureStdout();
  LoadParamText();
  // The loader prints a line when a record's name differs from the slot it writes to, so empty
  // output means the built-in text follows registration order. The rook value, 555 against a
  // default of 535, proves that something was loaded.
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(PairMg(Params.mtl_rook->pair), 555);
}

TEST_F(ParamsTest, MisplacedScalarRecord) {
  RegisterParams();
  CaptureStdout();
  // The second record meets slot 1, registered as mtl_knight, and is reported. It still uses up
  // that slot, so mtl_bishop lands on slot 2, where it matches and prints nothing.
  LoadParamText("start\nmtl_pawn,90,95\nbishop_pair,-5,6\nmtl_bishop,300,310\n");
  EXPECT_EQ(GetCapturedStdout(), "error bishop_pair  mtl_knight\n");
  // The values land at the write position whatever their name.
  ExpectPair(EvalParams[0], 90, 95, "mtl_pawn");
  ExpectPair(EvalParams[1], -5, 6, "slot 1");
  ExpectPair(EvalParams[2], 300, 310, "slot 2");
  ExpectPair(*Params.bishop_pair, 0, 0, "bishop_pair untouched");
}

TEST_F(ParamsTest, MisplacedTableRecordReportsEveryPair) {
  // One table record carries 64 pairs. After mtl_pawn they fill slots 1 to 64, which are 42
  // scalars and the first 22 squares of PST_P1, none of them named PST_N.
  std::string text = "start\nmtl_pawn,1,2\nPST_N";
  for (int i = 0; i < 64; ++i) {
    text += ',';
    text += std::to_string(i);
    text += ',';
    text += std::to_string(-i);
  }
  text += "\n";
  RegisterParams();
  CaptureStdout();
  LoadParamText(text.c_str());
  std::vector<std::string> lines = Lines(GetCapturedStdout());
  // Fatal on purpose: the loop below indexes lines up to 63.
  ASSERT_EQ(lines.size(), 64u);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(lines[i], std::string("error PST_N  ") + EvalParams[1 + i].name) << i;
  for (int i = 0; i < 64; ++i) ExpectPair(EvalParams[1 + i], i, -i, "slot " + std::to_string(1 + i));
  // PST_N starts at 43 + 64 * 4 = 299, well beyond the slots written.
  ExpectPair(Params.PST_N[0], 0, 0, "PST_N a1 untouched");
}

TEST_F(ParamsTest, PawnMaterialRecordRestartsAtEntryZero) {
  RegisterParams();
  CaptureStdout();
  // After three records the write position is 3, the rook's slot. The second mtl_pawn moves it
  // back to 0, so nothing is reported, and mtl_bishop keeps 5,6 from the first pass because the
  // second one stops before it.
  LoadParamText("start\nmtl_pawn,1,2\nmtl_knight,3,4\nmtl_bishop,5,6\nmtl_pawn,7,8\nmtl_knight,9,10\n");
  EXPECT_EQ(GetCapturedStdout(), "");
  ExpectPair(EvalParams[0], 7, 8, "mtl_pawn");
  ExpectPair(EvalParams[1], 9, 10, "mtl_knight");
  ExpectPair(EvalParams[2], 5, 6, "mtl_bishop");
  ExpectPair(EvalParams[3], 535, 535, "mtl_rook keeps its default");
}

TEST_F(ParamsTest, TokensThatAreNotRecords) {
  RegisterParams();
  CaptureStdout();
  // Short tokens, "start" anywhere and bracketed notes are not records.
  LoadParamText("start\r\nmtl_pawn,11,12\r\n  \nabc\n(note),5,5\nrestart,1,1\r\nmtl_knight,-13,14\n");
  EXPECT_EQ(GetCapturedStdout(), "");
  ExpectPair(EvalParams[0], 11, 12, "mtl_pawn");
  // Slot 1 receives the knight only if none of the skipped tokens moved the write position.
  ExpectPair(EvalParams[1], -13, 14, "mtl_knight");
  ExpectPair(EvalParams[2], 335, 335, "mtl_bishop keeps its default");
}

TEST_F(ParamsTest, PairsPastTheEndAreIgnored) {
  std::string text = std::string(ParamText) + "\nttune";
  // 64 numbers make 32 pairs, as many as there are ttune entries. Had the built-in text stopped at
  // 619, they would fill exactly these entries with 5.
  for (int i = 0; i < 64; ++i) text += ",5";
  text += "\n";
  RegisterParams();
  CaptureStdout();
  LoadParamText(text.c_str());
  // Ends the capture; the text is discarded because this test makes no demand on what is printed.
  GetCapturedStdout();
  EXPECT_EQ(paramCount, 651);
  for (int i = 619; i < 651; ++i) ExpectPair(EvalParams[i], 0, 0, "ttune " + std::to_string(i));
  // The surplus pairs must not wrap round to the start of the table either.
  ExpectPair(EvalParams[0], 100, 100, "mtl_pawn");
}

TEST(ScorePairTest, PackingRoundTrips) {
  // The middlegame half is tried over the full signed 16-bit range. With mg = -1 and eg = 0 the
  // sum is -1, whose upper half reads -1 unless the borrow is undone.
  const int mgs[] = {-32768, -1000, -258, -1, 0, 1, 7, 1183, 32767};
  const int egs[] = {-16000, -101, -1, 0, 1, 63, 1355, 16000};
  for (int mg : mgs)
    for (int eg : egs) {
      ScorePair s = MakePair(mg, eg);
      EXPECT_EQ(s, eg * 65536 + mg);
      EXPECT_EQ(PairMg(s), mg) << mg << "," << eg;
      EXPECT_EQ(PairEg(s), eg) << mg << "," << eg;
    }
}

TEST(ScorePairTest, SumsAndMultiplesReadBack) {
  struct Case {
    int mg1, eg1, mg2, eg2, count;
  };
  // Mixed signs make the low half borrow or cancel. For the last case a + b is (-1, -1), packed as
  // -65537, and 4 * a is (-1200, 800). Such arithmetic holds only while the middlegame result
  // stays within 16 bits.
  const Case cases[] = {{-9, -11, 5, 6, 3}, {-258, 63, -103, 20, 2}, {0, -24, 1, -1, 7},
                        {-1, 0, 0, -1, 8},  {100, -100, -100, 100, 5}, {-300, 200, 299, -201, 4}};
  for (const Case& c : cases) {
    ScorePair a = MakePair(c.mg1, c.eg1), b = MakePair(c.mg2, c.eg2);
    EXPECT_EQ(PairMg(a + b), c.mg1 + c.mg2);
    EXPECT_EQ(PairEg(a + b), c.eg1 + c.eg2);
    EXPECT_EQ(PairMg(a - b), c.mg1 - c.mg2);
    EXPECT_EQ(PairEg(a - b), c.eg1 - c.eg2);
    EXPECT_EQ(PairMg(c.count * a), c.count * c.mg1);
    EXPECT_EQ(PairEg(c.count * a), c.count * c.eg1);
  }
}

}  // namespace
