// Placeholder until the firmware variable commands land.
#include <kestrel/kestrel.h>
void nvram_setstring(std::string) {}
