// -epd2bin and -bin2epd as the user runs them: the round trip, the label rules
// and filters, and bad input files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/engine_process.h"
#include "tools/training.h"

namespace {

// Copies the file's bytes straight over an array of records, so it relies on the file having the
// in-memory layout of TrainingRecord. The division drops a partial record at the end, and an empty
// or very short file gives an empty vector without calling memcpy.
std::vector<TrainingRecord> ReadRecords(const std::string& path) {
  std::string bytes = ReadWholeFile(path);
  std::vector<TrainingRecord> records(bytes.size() / sizeof(TrainingRecord));
  if (!records.empty()) std::memcpy(records.data(), bytes.data(), records.size() * sizeof(TrainingRecord));
  return records;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Converts four positions to records and back in one folder. They cover castling rights, an en
// passant square, both sides to move, negative scores and the three results 0.0, 0.5 and 1.0.
TEST(EpdToBin, RoundTripKeepsFenLabelsAndResults) {
  ScratchDir dir;
  const std::string lines =
      "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - ce 30; sc 25; gr 0.5;\n"
      "4k3/8/8/8/3Pp3/8/8/4K2R b K d3 ce -120; sc -90; gr 0.0;\n"
      "r3k2r/8/8/8/8/8/8/R3K2R w Qk - 0 1 ce 250; sc 260; gr 1.0;\n"
      "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - ce 1500; sc 2000; gr 1.0;\n";
  WriteWholeFile(dir.File("set.epd"), lines);
  EngineRun run = RunEngine({"-epd2bin", "set.epd"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "stored 4 positions in set.bin.")) << run.out;
  // The size shows that the file is nothing but records: no header and no trailer.
  ASSERT_EQ(ReadWholeFile(dir.File("set.bin")).size(), 4 * sizeof(TrainingRecord));

  // The EPD the records came from is not replaced.
  run = RunEngine({"-bin2epd", "set.bin"}, "", dir.path);
  // The output name is derived from the input, set.bin to set.epd, so this run meets the original
  // file. It must fail with status 1 and leave the text as it was.
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "info string set.epd exists; not overwritten")) << run.out;
  EXPECT_EQ(ReadWholeFile(dir.File("set.epd")), lines);

  // Without this removal the next run would be refused like the one before.
  ASSERT_EQ(std::remove(dir.File("set.epd").c_str()), 0);
  run = RunEngine({"-bin2epd", "set.bin"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The third line went in with the move counters "0 1" and comes back without them, because the
  // records do not bring them back. The other lines return byte for byte.
  EXPECT_EQ(ReadWholeFile(dir.File("set.epd")),
            "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - ce 30; sc 25; gr 0.5;\n"
            "4k3/8/8/8/3Pp3/8/8/4K2R b K d3 ce -120; sc -90; gr 0.0;\n"
            "r3k2r/8/8/8/8/8/8/R3K2R w Qk - ce 250; sc 260; gr 1.0;\n"
            "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - ce 1500; sc 2000; gr 1.0;\n");
}

// Puts one line per case into a single file, all on the same position, so that differences in the
// records come from the operations alone.
TEST(EpdToBin, LabelRulesAndFilters) {
  ScratchDir dir;
  const std::string fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -";
  struct Case {
    const char* name;
    const char* ops;
    bool kept;
    // Compared for kept cases only; the zeros in skipped cases are never read.
    int resultScore, ce, sc;
  };
  // Three rules show in the numbers. Without a usable gr, resultScore stays within a point of the
  // score: 150 gives 149. With gr it follows the result instead: a loss gives -2302 both for sc
  // 200 and for an sc clamped to -3000. The clamp to 3000 applies to sc but not to ce, which keeps
  // its 5000. In the last case the exponent is ignored, as 42.9e30 would otherwise end at the
  // clamp.
  const Case cases[] = {
      {"sc alone gives ce and the result", "sc 150;", true, 149, 150, 150},
      {"ce alone gives sc", "ce -40;", true, -40, -40, -40},
      {"a loss the search disagrees with is skipped", "sc 400; gr 0.0;", false, 0, 0, 0},
      {"a win against a lost score is skipped", "ce 0; sc -3500; gr 1.0;", false, 0, 0, 0},
      {"a loss with a mild score is kept", "sc 200; gr 0.0;", true, -2302, 200, 200},
      {"a win with a mild score is kept", "sc -200; gr 1.0;", true, 2300, -200, -200},
      {"sc is clamped", "ce 5000; sc 5000; gr 0.5;", true, 0, 5000, 3000},
      {"no score at all is skipped", "gr 0.5;", false, 0, 0, 0},
      {"a result that is not a number is no result", "sc 150; gr nan;", true, 149, 150, 150},
      {"a huge result counts as a win", "sc 150; gr 1e300;", true, 2300, 150, 150},
      {"an endless score is clamped", "ce 5; sc -99999999999999999999999; gr 0.0;", true, -2302, 5, -3000},
      {"a real-number score reads as its whole part", "sc 42.9e30;", true, 41, 42, 42},
  };
  std::string text;
  for (const Case& c : cases) text += fen + " " + c.ops + "\n";
  WriteWholeFile(dir.File("rules.epd"), text);
  EngineRun run = RunEngine({"-epd2bin", "rules.epd"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::vector<TrainingRecord> records = ReadRecords(dir.File("rules.bin"));
  size_t next = 0;
  for (const Case& c : cases) {
    // A skipped case does not advance next, so the records pair up with the kept cases in order:
    // twelve cases, nine records.
    if (!c.kept) continue;
    ASSERT_LT(next, records.size()) << c.name;
    const TrainingRecord& r = records[next++];
    EXPECT_EQ(r.resultScore, c.resultScore) << c.name;
    EXPECT_EQ(r.ce, c.ce) << c.name;
    EXPECT_EQ(r.sc, c.sc) << c.name;
  }
  // Catches surplus records, such as one written for a case that should have been skipped.
  EXPECT_EQ(next, records.size());
}

TEST(EpdToBin, BadLinesAreReportedAndSkipped) {
  ScratchDir dir;
  const std::string good = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - sc 10;\n";
  std::string text = good;
  text += "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - sc 12\n";  // unterminated
  text += "8/8/8/8/8/8/8/8 w - - ce 3; sc 3;\n";                                    // no kings
  text += "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - c0 " + std::string(100000, 'x') + "; sc 1;\n";
  text += std::string(5000, ';') + "\n";
  text += "# comment\n; comment\n short\n\n";
  text += good;
  text += "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - sc 7;";  // no final line feed
  WriteWholeFile(dir.File("bad.epd"), text);
  EngineRun run = RunEngine({"-epd2bin", "bad.epd"}, "", dir.path);
  // Bad lines do not make the run fail; they are reported or passed over, and the status stays 0.
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "info string invalid position in line 3")) << run.out;
  EXPECT_TRUE(Contains(run.out, "info string line 4 is longer than 253 characters; skipped")) << run.out;
  EXPECT_TRUE(Contains(run.out, "info string line 5 is longer than 253 characters; skipped")) << run.out;
  std::vector<TrainingRecord> records = ReadRecords(dir.File("bad.bin"));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].sc, 10);
  EXPECT_EQ(records[1].sc, 10);
  EXPECT_EQ(records[2].sc, 7);
}

TEST(BinToEpd, TruncatedAndRandomFilesAreReadAsFarAsTheyGo) {
  ScratchDir dir;
  std::string bytes;
  // Makes 177 bytes, four records of 40 and 17 left over. The formula gives the same noise on each
  // run: the first bytes are 13 and 252.
  for (int i = 0; i < 4 * 40 + 17; ++i) bytes += static_cast<char>((i * 7919 + 13) & 0xFF);
  WriteWholeFile(dir.File("noise.bin"), bytes);
  EngineRun run = RunEngine({"-bin2epd", "noise.bin"}, "", dir.path);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "info string noise.bin ends with a partial record of 17 bytes; ignored")) << run.out;
  EXPECT_TRUE(Contains(run.out, "read 4 positions from noise.bin.")) << run.out;
  // Even records filled with noise give one line of text each.
  EXPECT_EQ(SplitLines(ReadWholeFile(dir.File("noise.epd"))).size(), 4u);
}

TEST(TrainingConversion, FilesThatCannotBeUsedEndWithStatusOne) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // None of these files exists in the scratch folder. For the two with a wrong extension the
  // message is still about the name, so the extension is judged before the file is opened.
  const Case cases[] = {
      {{"-epd2bin", "missing.epd"}, "info string can't open missing.epd"},
      {{"-epd2bin", "positions.txt"}, "info string positions.txt is not an .epd file"},
      {{"-bin2epd", "missing.bin"}, "info string can't open missing.bin"},
      {{"-bin2epd", "records.dat"}, "info string records.dat is not a .bin file"},
  };
  for (const Case& c : cases) {
    EngineRun run = RunEngine(c.args, "", dir.path);
    EXPECT_EQ(run.status, 1) << c.args[1];
    EXPECT_TRUE(Contains(run.out, c.message)) << run.out;
  }
}

}  // namespace
