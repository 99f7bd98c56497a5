// SPDX-License-Identifier: MIT
#include "process/piece_splitter.h"

#include <algorithm>

namespace kestrel {

// Gathers bytes in pending_ and hands a piece on at each line feed or at 255 bytes. Finish must
// follow the last Feed: 300 bytes without a line feed give one piece of 255 and leave 45 waiting
// for it.
void PieceSplitter::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t room = kPieceCapacity - 1 - pending_.size();
    const std::size_t lineFeed = bytes.substr(0, room).find('\n');
    const std::size_t take =
        lineFeed == std::string_view::npos ? std::min(room, bytes.size()) : lineFeed + 1;
    pending_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (pending_.size() == kPieceCapacity - 1 || pending_.back() == '\n') HandOn();
  }
}

void PieceSplitter::Finish() {
  if (!pending_.empty()) HandOn();
}

void PieceSplitter::HandOn() {
  const std::string piece = std::move(pending_);
  pending_.clear();
  handler_(std::string_view(piece).substr(0, piece.find('\0')));
}

}  // namespace kestrel
