// SPDX-License-Identifier: MIT
#ifndef KESTREL_PROCESS_PIECE_SPLITTER_H
#define KESTREL_PROCESS_PIECE_SPLITTER_H

#include <functional>
#include <string>
#include <string_view>

namespace kestrel {

inline constexpr std::size_t kPieceCapacity = 256;

// Receives one piece of a command's output: at most kPieceCapacity - 1 bytes,
// ending after a line feed, at the 255th byte or at the end of the output, and
// cut at its first zero byte (the pieces a 256-byte line reader hands out).
using PieceHandler = std::function<void(std::string_view piece)>;

// Cuts output that arrives in chunks of any size into pieces, so the pieces do
// not depend on how the reads fell.
class PieceSplitter {
 public:
  explicit PieceSplitter(const PieceHandler& handler) : handler_(handler) {}
  void Feed(std::string_view bytes);
  // Hands on the unfinished last piece, if any.
  void Finish();

 private:
  void HandOn();

  const PieceHandler& handler_;
  std::string pending_;
};

}  // namespace kestrel

#endif
