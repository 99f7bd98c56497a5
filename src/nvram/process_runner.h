#ifndef KESTREL_NVRAM_PROCESS_RUNNER_H
#define KESTREL_NVRAM_PROCESS_RUNNER_H

#include <cstdio>
#include <functional>
#include <string_view>

namespace kestrel {

// Receives one piece of a command's output: at most kPieceCapacity - 1 bytes,
// ending after a line feed, at the 255th byte or at the end of the output, and
// cut at its first zero byte.
using PieceHandler = std::function<void(std::string_view piece)>;

inline constexpr int kPieceCapacity = 256;

// Runs `line` through the shell and waits for it; its standard output is
// discarded unread. A line that cannot be started is skipped. Exit status is
// ignored.
void RunCommandLine(const char* line);

// Hands every piece of `line`'s standard output to `handler`, then waits for
// the command. A line that cannot be started hands on nothing.
void ReadCommandPieces(const char* line, const PieceHandler& handler);

// Hands every piece of `stream` to `handler` until end of file or a read
// error; a stream that keeps failing would otherwise never reach its end.
void ReadPieces(std::FILE* stream, const PieceHandler& handler);

}  // namespace kestrel

#endif
