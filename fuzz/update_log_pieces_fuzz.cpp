// SPDX-License-Identifier: MIT
// A command's output becomes the same pieces however its reads fell; every
// piece keeps the promises of a 256-byte line reader; and a variable's value
// taken from a piece is a run of that piece's text with no line end in it.

#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "nvram/update_log.h"
#include "process/piece_splitter.h"

namespace {

std::vector<std::string> PiecesOf(std::string_view output, std::size_t chunk) {
  std::vector<std::string> pieces;
  const kestrel::PieceHandler handler = [&](std::string_view piece) { pieces.emplace_back(piece); };
  kestrel::PieceSplitter splitter(handler);
  for (std::size_t at = 0; at < output.size(); at += chunk) splitter.Feed(output.substr(at, chunk));
  splitter.Finish();
  return pieces;
}

void CheckPiece(std::string_view piece) {
  if (piece.size() >= kestrel::kPieceCapacity) std::abort();
  if (piece.find('\0') != std::string_view::npos) std::abort();
  const std::size_t lineFeed = piece.find('\n');
  if (lineFeed != std::string_view::npos && lineFeed + 1 != piece.size()) std::abort();
}

void CheckValue(const std::regex& pattern, std::string_view piece) {
  std::string log;
  kestrel::AppendListedValue(pattern, piece, log);
  if (log.empty()) return;
  if (log.back() != ' ') std::abort();
  const std::string value = log.substr(0, log.size() - 1);
  if (piece.find(value) == std::string_view::npos) std::abort();
  if (value.find_first_of("\r\n") != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says how the reads fall; the rest is the output.
  const std::size_t chunk = 1 + data[0] % 64;
  const std::string_view output(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> pieces = PiecesOf(output, chunk);
  if (pieces != PiecesOf(output, output.size() + 1)) std::abort();
  static const std::regex pattern(kestrel::kUpdateLogSources.variables[0].pattern);
  for (const std::string& piece : pieces) {
    CheckPiece(piece);
    CheckValue(pattern, piece);
  }
  return 0;
}
