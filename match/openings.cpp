/*
 * Reads opening positions from a text file, one FEN or EPD per line, and brings them to six-field
 * FENs. CheckFen tests the text first, so that ReadFen gets a placement, side and en-passant field
 * of the right form, and then tests the loaded position for what only a board can show.
 * LoadOpenings turns rejected lines into warnings and fails only if the file cannot be opened or
 * no line is accepted. OpeningOrder deals in indexes into that list and leaves the list itself
 * alone.
 */
#include "match/openings.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "base/random.h"
#include "core/attacks.h"
#include "core/position.h"
#include "search/thread.h"

namespace {

// `rank` counts slashes, so a full board ends with rank 7 and file 8. The early breaks leave a
// `file` other than 8, which makes the final test fail: "ppppppp/8" stops at the slash with file
// 7.
bool CheckPlacement(const std::string& text, std::string* why) {
  int rank = 0, file = 0;
  for (char c : text) {
    if (c == '/') {
      if (file != 8) break;
      ++rank;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
    } else if (std::strchr("pnbrqkPNBRQK", c)) {
      ++file;
    } else {
      *why = std::string("bad character '") + c + "' in the placement";
      return false;
    }
    if (file > 8) break;
  }
  if (rank != 7 || file != 8) {
    *why = "the placement is not 8 ranks of 8 squares";
    return false;
  }
  return true;
}

// Six digits at most keeps the value below one million.
bool IsCount(const std::string& text) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Castling letters in KQkq order, each backed by the king and rook on their squares.
bool CheckCastling(const Position* p, const std::string& text, std::string* why) {
  if (text == "-") return true;
  static const char letters[] = "KQkq";
  // Squares count from a1 = 0 to h8 = 63, so the kings stand on e1 and e8 and the rooks on h1, a1,
  // h8 and a8, in the order of `letters`.
  static const int king[4] = {4, 4, 60, 60}, rook[4] = {7, 0, 63, 56};
  size_t at = 0;
  // Each letter is tried once and in order, so `at` reaches the end only for an ordered subset
  // without repeats. "Kq" passes; "QK" stops with at = 1, since K was already behind.
  for (int i = 0; i < 4 && at < text.size(); ++i) {
    if (text[at] != letters[i]) continue;
    int colour = i / 2;
    if (p->squares[king[i]] != PieceCode(colour, KING) || p->squares[rook[i]] != PieceCode(colour, ROOK)) {
      *why = std::string("castling right ") + letters[i] + " without king and rook at home";
      return false;
    }
    ++at;
  }
  if (at != text.size()) {
    *why = "castling field '" + text + "' is not a subset of KQkq";
    return false;
  }
  return true;
}

}  // namespace

// Use `fen` only when this returns true, as it may already be written when a later test rejects
// the position.
bool CheckFen(const std::string& line, std::string* fen, std::string* why) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  std::string word;
  while (fields.size() < 6 && in >> word) fields.push_back(word);
  if (fields.size() < 4) {
    *why = "fewer than four FEN fields";
    return false;
  }
  if (!CheckPlacement(fields[0], why)) return false;
  if (fields[1] != "w" && fields[1] != "b") {
    *why = "side to move is not w or b";
    return false;
  }
  const std::string& ep = fields[3];
  // The target square lies behind a pawn the other side has just advanced: rank 6 with White to
  // move, rank 3 with Black.
  bool epOk = ep == "-" || (ep.size() == 2 && ep[0] >= 'a' && ep[0] <= 'h' &&
                            ep[1] == (fields[1] == "w" ? '6' : '3'));
  if (!epOk) {
    *why = "bad en-passant field '" + ep + "'";
    return false;
  }
  // EPD operations follow the four fields; FEN counters are kept when present.
  std::string halfmove = "0", fullmove = "1";
  // Both counters must be numbers or neither is used. An EPD line going on with "bm Nf3;" gets "0
  // 1", and a move number of 0 becomes 1.
  if (fields.size() >= 6 && IsCount(fields[4]) && IsCount(fields[5])) {
    halfmove = fields[4];
    fullmove = fields[5] == "0" ? "1" : fields[5];
  }
  *fen = fields[0] + " " + fields[1] + " " + fields[2] + " " + ep + " " + halfmove + " " + fullmove;

  // Created only to have a Position to read into; the paths below all reach FreeSearchThread.
  SearchThread* record = CreateSearchThread(1);
  if (!record) {
    *why = "out of memory";
    return false;
  }
  Position* p = &record->position;
  ReadFen(p, fen->c_str());
  // An en-passant square with no pawn that can have just moved is dropped.
  if (ep != "-" && p->epSquare == NO_SQUARE)
    *fen = fields[0] + " " + fields[1] + " " + fields[2] + " - " + halfmove + " " + fullmove;
  // The king count comes first because the attack test relies on kingSquare, which has a clear
  // meaning only with exactly one king per side.
  bool ok = false;
  if (PopCount(p->pieces[WHITE][KING]) != 1 || PopCount(p->pieces[BLACK][KING]) != 1) *why = "not one king per side";
  else if ((p->pieces[WHITE][PAWN] | p->pieces[BLACK][PAWN]) & (RANK_1 | RANK_8)) *why = "pawn on the first or last rank";
  else if (IsSquareAttacked(p, p->kingSquare[p->sideToMove ^ 1], p->sideToMove)) *why = "the side not to move is in check";
  else ok = CheckCastling(p, fields[2], why);
  FreeSearchThread(record);
  return ok;
}

bool LoadOpenings(const std::string& path, std::vector<std::string>* fens, std::vector<std::string>* warnings,
                  std::string* error) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) {
    *error = "cannot read openings file '" + path + "'";
    return false;
  }
  std::string line;
  int number = 0;
  int c = 0;
  // `c` carries over from the inner loop, so a last line without a newline is still handled.
  while (c != EOF) {
    line.clear();
    while ((c = std::fgetc(file)) != EOF && c != '\n') line += static_cast<char>(c);
    // Blank and comment lines are counted too, so warnings match the line numbers in the file.
    ++number;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string fen, why;
    if (CheckFen(line, &fen, &why)) fens->push_back(fen);
    else warnings->push_back("line " + std::to_string(number) + ": " + why);
  }
  std::fclose(file);
  if (fens->empty()) {
    *error = "no playable position in '" + path + "'";
    return false;
  }
  return true;
}

std::vector<int> OpeningOrder(int count, bool random, uint64_t seed) {
  std::vector<int> order(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) order[i] = i;
  if (!random) return order;
  uint64_t state = seed;
  // Fisher-Yates from the end: with four openings j is drawn from 0..3, then 0..2, then 0..1. The
  // i + 1 lets an entry stay in place, which an even shuffle needs.
  for (int i = count - 1; i > 0; --i) {
    int j = static_cast<int>(NextRandom(&state) % static_cast<uint64_t>(i + 1));
    int t = order[i];
    order[i] = order[j];
    order[j] = t;
  }
  return order;
}
