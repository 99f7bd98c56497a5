#include "nvram/process_runner.h"

#include <stdio.h>

#include <cstring>

namespace kestrel {

void RunCommandLine(const char* line) {
  if (std::FILE* stream = popen(line, "r")) {
    pclose(stream);
  }
}

void ReadCommandPieces(const char* line, const PieceHandler& handler) {
  std::FILE* stream = popen(line, "r");
  if (stream == nullptr) return;
  // The stream must be closed, and the command waited for, whatever the
  // handler does.
  struct Closer {
    std::FILE* stream;
    ~Closer() { pclose(stream); }
  } closer{stream};
  ReadPieces(stream, handler);
}

void ReadPieces(std::FILE* stream, const PieceHandler& handler) {
  char buffer[kPieceCapacity];
  while (!std::feof(stream)) {
    if (std::fgets(buffer, sizeof buffer, stream) != nullptr) {
      handler(std::string_view(buffer, std::strlen(buffer)));
    } else if (std::ferror(stream)) {
      return;
    }
  }
}

}  // namespace kestrel
